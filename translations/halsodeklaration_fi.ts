<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fi" sourcelanguage="sv_SE">
<context>
    <name>Kiosk</name>
    <message>
        <source>Ange personnummer nedan och tryck Retur eller klicka på knappen med den gröna pilen.</source>
        <translation>Kirjoita henkilötunnuksesi alle ja paina Enter tai kosketa vihreää nuolipainiketta.</translation>
    </message>
    <message>
        <source>Ange ditt personnummer här</source>
        <translation>Kirjoita henkilötunnuksesi tähän</translation>
    </message>
    <message>
        <source>Hälsodeklaration</source>
        <translation>Terveysselvitys</translation>
    </message>
    <message>
        <source>version: </source>
        <translation>versio: </translation>
    </message>
    <message>
        <source>Laddar hälsodeklarationsfrågorna</source>
        <translation>Terveysselvityksen kysymyksiä ladataan</translation>
    </message>
    <message>
        <source>Ange personnummer med 10 eller 12 tecken.</source>
        <translation>Kirjoita henkilötunnus, jossa on 10 tai 12 merkkiä.</translation>
    </message>
    <message>
        <source>Personnumret %1 är inte giltigt! Kontrollera att du skrivit rätt personnummer.</source>
        <translation>Henkilötunnus %1 ei kelpaa! Tarkista, että kirjoitit sen oikein.</translation>
    </message>
    <message>
        <source>Söker efter Personnummer, vänta...</source>
        <translation>Henkilötunnusta haetaan, odota...</translation>
    </message>
    <message>
        <source>Ingen standardhälsodeklaration är vald! Kontakta personalen på kliniken.</source>
        <translation>Vakioterveysselvitystä ei ole valittu! Ota yhteyttä klinikan henkilökuntaan.</translation>
    </message>
    <message>
        <source>Flera patienter med valt personnummer! Kontakta personalen på kliniken.</source>
        <translation>Useammalla potilaalla on tämä henkilötunnus! Ota yhteyttä klinikan henkilökuntaan.</translation>
    </message>
    <message>
        <source>Ingen patient funnen med personnummer %1! Kontrollera att du skrivit rätt personnummer.</source>
        <translation>Henkilötunnuksella %1 ei löytynyt potilasta! Tarkista, että kirjoitit sen oikein.</translation>
    </message>
    <message>
        <source>Fyll i hälsodeklarationen och tryck på Spara (knappen med blåa disketten på).</source>
        <translation>Täytä terveysselvitys ja paina Tallenna (sininen levykepainike).</translation>
    </message>
    <message>
        <source>Patienten är inte registrerad! Kontakta personalen på kliniken.</source>
        <translation>Potilas ei ole rekisteröity! Ota yhteyttä klinikan henkilökuntaan.</translation>
    </message>
    <message>
        <source>Det gick inte att skapa en ny hälsodeklaration! Kontakta personalen på kliniken.</source>
        <translation>Uutta terveysselvitystä ei voitu luoda! Ota yhteyttä klinikan henkilökuntaan.</translation>
    </message>
    <message>
        <source>Hälsodeklarationen kunde inte öppnas! Kontakta personalen på kliniken.</source>
        <translation>Terveysselvitystä ei voitu avata! Ota yhteyttä klinikan henkilökuntaan.</translation>
    </message>
    <message>
        <source>Sparar Hälsodeklarationen, vänta...</source>
        <translation>Terveysselvitystä tallennetaan, odota...</translation>
    </message>
    <message>
        <source>Hälsodeklarationen sparades inte! Kontakta personalen på kliniken.</source>
        <translation>Terveysselvitystä ei tallennettu! Ota yhteyttä klinikan henkilökuntaan.</translation>
    </message>
    <message>
        <source>Hälsodeklarationen sparad.&#xd;Fortsätt fylla i och spara igen, eller tryck på röda krysset för att återgå.</source>
        <translation>Terveysselvitys on tallennettu.&#xd;Jatka täyttämistä ja tallenna uudelleen, tai palaa painamalla punaista ruksia.</translation>
    </message>
    <message>
        <source>Vill du ångra inmatningen?</source>
        <translation>Haluatko perua syöttämäsi tiedot?</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Tiedote</translation>
    </message>
    <message>
        <source>Varning</source>
        <translation>Varoitus</translation>
    </message>
    <message>
        <source>Fel</source>
        <translation>Virhe</translation>
    </message>
    <message>
        <source>Fråga</source>
        <translation>Kysymys</translation>
    </message>
    <message>
        <source>Ja</source>
        <translation>Kyllä</translation>
    </message>
    <message>
        <source>Nej</source>
        <translation>Ei</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Avbryt</source>
        <translation>Peruuta</translation>
    </message>
    <message>
        <source>Är du kvar?</source>
        <translation>Oletko vielä paikalla?</translation>
    </message>
    <message>
        <source>Ja, jag fortsätter</source>
        <translation>Kyllä, jatkan</translation>
    </message>
    <message>
        <source>Om ingen trycker på knappen stängs hälsodeklarationen när tiden har gått ut. Svar som inte har sparats tas då bort.</source>
        <translation>Jos kukaan ei paina painiketta, terveysselvitys suljetaan ajan loputtua. Tallentamattomat vastaukset poistetaan silloin.</translation>
    </message>
    <message>
        <source>1 sekund</source>
        <translation>1 sekunti</translation>
    </message>
    <message>
        <source>%1 sekunder</source>
        <translation>%1 sekuntia</translation>
    </message>
    <message>
        <source>Signera digital med ePad</source>
        <translation>Allekirjoita sähköisesti ePadilla</translation>
    </message>
    <message>
        <source>Välj ePad:</source>
        <translation>Valitse ePad:</translation>
    </message>
    <message>
        <source>Börja om</source>
        <translation>Aloita alusta</translation>
    </message>
    <message>
        <source>Ange</source>
        <translation>Henkilön</translation>
    </message>
    <message>
        <source>signatur på ePaden</source>
        <translation>allekirjoitus ePadille</translation>
    </message>
    <message>
        <source>Ange Målsmans signatur på ePaden</source>
        <translation>Huoltajan allekirjoitus ePadille</translation>
    </message>
    <message>
        <source>Ange Målsman2 signatur på ePaden</source>
        <translation>Toisen huoltajan allekirjoitus ePadille</translation>
    </message>
    <message>
        <source>Ingen signatur kunde detekteras!</source>
        <translation>Allekirjoitusta ei havaittu!</translation>
    </message>
    <message>
        <source>Retur</source>
        <translation>Enter</translation>
    </message>
    <message>
        <source>Det gick inte att spara uppgifterna!</source>
        <translation>Vastauksia ei voitu tallentaa!</translation>
    </message>
</context>
</TS>
