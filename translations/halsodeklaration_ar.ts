<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar" sourcelanguage="sv_SE">
<context>
    <name>Kiosk</name>
    <message>
        <source>Ange personnummer nedan och tryck Retur eller klicka på knappen med den gröna pilen.</source>
        <translation>أدخل رقمك الشخصي أدناه واضغط على زر الإدخال أو على الزر ذي السهم الأخضر.</translation>
    </message>
    <message>
        <source>Ange ditt personnummer här</source>
        <translation>أدخل رقمك الشخصي هنا</translation>
    </message>
    <message>
        <source>Hälsodeklaration</source>
        <translation>الإقرار الصحي</translation>
    </message>
    <message>
        <source>version: </source>
        <translation>الإصدار: </translation>
    </message>
    <message>
        <source>Laddar hälsodeklarationsfrågorna</source>
        <translation>جارٍ تحميل أسئلة الإقرار الصحي</translation>
    </message>
    <message>
        <source>Ange personnummer med 10 eller 12 tecken.</source>
        <translation>أدخل رقمًا شخصيًا من 10 أو 12 خانة.</translation>
    </message>
    <message>
        <source>Personnumret %1 är inte giltigt! Kontrollera att du skrivit rätt personnummer.</source>
        <translation>الرقم الشخصي %1 غير صالح! تحقق من أنك كتبته بشكل صحيح.</translation>
    </message>
    <message>
        <source>Söker efter Personnummer, vänta...</source>
        <translation>جارٍ البحث عن الرقم الشخصي، يرجى الانتظار...</translation>
    </message>
    <message>
        <source>Ingen standardhälsodeklaration är vald! Kontakta personalen på kliniken.</source>
        <translation>لم يتم اختيار إقرار صحي قياسي! يرجى التواصل مع موظفي العيادة.</translation>
    </message>
    <message>
        <source>Flera patienter med valt personnummer! Kontakta personalen på kliniken.</source>
        <translation>يوجد أكثر من مريض بهذا الرقم الشخصي! يرجى التواصل مع موظفي العيادة.</translation>
    </message>
    <message>
        <source>Ingen patient funnen med personnummer %1! Kontrollera att du skrivit rätt personnummer.</source>
        <translation>لم يتم العثور على مريض بالرقم الشخصي %1! تحقق من أنك كتبته بشكل صحيح.</translation>
    </message>
    <message>
        <source>Fyll i hälsodeklarationen och tryck på Spara (knappen med blåa disketten på).</source>
        <translation>املأ الإقرار الصحي واضغط على حفظ (الزر الذي عليه القرص الأزرق).</translation>
    </message>
    <message>
        <source>Patienten är inte registrerad! Kontakta personalen på kliniken.</source>
        <translation>المريض غير مسجل! يرجى التواصل مع موظفي العيادة.</translation>
    </message>
    <message>
        <source>Det gick inte att skapa en ny hälsodeklaration! Kontakta personalen på kliniken.</source>
        <translation>تعذر إنشاء إقرار صحي جديد! يرجى التواصل مع موظفي العيادة.</translation>
    </message>
    <message>
        <source>Hälsodeklarationen kunde inte öppnas! Kontakta personalen på kliniken.</source>
        <translation>تعذر فتح الإقرار الصحي! يرجى التواصل مع موظفي العيادة.</translation>
    </message>
    <message>
        <source>Sparar Hälsodeklarationen, vänta...</source>
        <translation>جارٍ حفظ الإقرار الصحي، يرجى الانتظار...</translation>
    </message>
    <message>
        <source>Hälsodeklarationen sparades inte! Kontakta personalen på kliniken.</source>
        <translation>لم يتم حفظ الإقرار الصحي! يرجى التواصل مع موظفي العيادة.</translation>
    </message>
    <message>
        <source>Hälsodeklarationen sparad.&#xd;Fortsätt fylla i och spara igen, eller tryck på röda krysset för att återgå.</source>
        <translation>تم حفظ الإقرار الصحي.&#xd;تابع التعبئة واحفظ مرة أخرى، أو اضغط على الصليب الأحمر للعودة.</translation>
    </message>
    <message>
        <source>Vill du ångra inmatningen?</source>
        <translation>هل تريد التراجع عما أدخلته؟</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>معلومات</translation>
    </message>
    <message>
        <source>Varning</source>
        <translation>تحذير</translation>
    </message>
    <message>
        <source>Fel</source>
        <translation>خطأ</translation>
    </message>
    <message>
        <source>Fråga</source>
        <translation>سؤال</translation>
    </message>
    <message>
        <source>Ja</source>
        <translation>نعم</translation>
    </message>
    <message>
        <source>Nej</source>
        <translation>لا</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>موافق</translation>
    </message>
    <message>
        <source>Avbryt</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Är du kvar?</source>
        <translation>هل ما زلت هنا؟</translation>
    </message>
    <message>
        <source>Ja, jag fortsätter</source>
        <translation>نعم، سأتابع</translation>
    </message>
    <message>
        <source>Om ingen trycker på knappen stängs hälsodeklarationen när tiden har gått ut. Svar som inte har sparats tas då bort.</source>
        <translation>إذا لم يضغط أحد على الزر، يُغلق الإقرار الصحي عند انتهاء الوقت. وتُحذف عندئذٍ الإجابات التي لم تُحفظ.</translation>
    </message>
    <message>
        <source>1 sekund</source>
        <translation>ثانية واحدة</translation>
    </message>
    <message>
        <source>%1 sekunder</source>
        <translation>%1 ثانية</translation>
    </message>
    <message>
        <source>Signera digital med ePad</source>
        <translation>التوقيع الرقمي على لوحة التوقيع</translation>
    </message>
    <message>
        <source>Välj ePad:</source>
        <translation>اختر لوحة التوقيع:</translation>
    </message>
    <message>
        <source>Börja om</source>
        <translation>ابدأ من جديد</translation>
    </message>
    <message>
        <source>Ange</source>
        <translation>توقيع</translation>
    </message>
    <message>
        <source>signatur på ePaden</source>
        <translation>على لوحة التوقيع</translation>
    </message>
    <message>
        <source>Ange Målsmans signatur på ePaden</source>
        <translation>توقيع ولي الأمر على لوحة التوقيع</translation>
    </message>
    <message>
        <source>Ange Målsman2 signatur på ePaden</source>
        <translation>توقيع ولي الأمر الثاني على لوحة التوقيع</translation>
    </message>
    <message>
        <source>Ingen signatur kunde detekteras!</source>
        <translation>تعذر اكتشاف أي توقيع!</translation>
    </message>
    <message>
        <source>Retur</source>
        <translation>إدخال</translation>
    </message>
    <message>
        <source>Det gick inte att spara uppgifterna!</source>
        <translation>تعذر حفظ الإجابات!</translation>
    </message>
</context>
</TS>
