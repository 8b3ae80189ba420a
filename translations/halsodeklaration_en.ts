<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="sv_SE">
<context>
    <name>Kiosk</name>
    <message>
        <source>Ange personnummer nedan och tryck Retur eller klicka på knappen med den gröna pilen.</source>
        <translation>Enter your personal identity number below and press Return or tap the button with the green arrow.</translation>
    </message>
    <message>
        <source>Ange ditt personnummer här</source>
        <translation>Enter your personal identity number here</translation>
    </message>
    <message>
        <source>Hälsodeklaration</source>
        <translation>Health declaration</translation>
    </message>
    <message>
        <source>version: </source>
        <translation>version: </translation>
    </message>
    <message>
        <source>Laddar hälsodeklarationsfrågorna</source>
        <translation>Loading the health declaration questions</translation>
    </message>
    <message>
        <source>Ange personnummer med 10 eller 12 tecken.</source>
        <translation>Enter a personal identity number of 10 or 12 characters.</translation>
    </message>
    <message>
        <source>Personnumret %1 är inte giltigt! Kontrollera att du skrivit rätt personnummer.</source>
        <translation>The personal identity number %1 is not valid! Check that you typed it correctly.</translation>
    </message>
    <message>
        <source>Söker efter Personnummer, vänta...</source>
        <translation>Searching for the personal identity number, please wait...</translation>
    </message>
    <message>
        <source>Ingen standardhälsodeklaration är vald! Kontakta personalen på kliniken.</source>
        <translation>No standard health declaration has been chosen! Please contact the clinic's staff.</translation>
    </message>
    <message>
        <source>Flera patienter med valt personnummer! Kontakta personalen på kliniken.</source>
        <translation>Several patients have this personal identity number! Please contact the clinic's staff.</translation>
    </message>
    <message>
        <source>Ingen patient funnen med personnummer %1! Kontrollera att du skrivit rätt personnummer.</source>
        <translation>No patient found with the personal identity number %1! Check that you typed it correctly.</translation>
    </message>
    <message>
        <source>Fyll i hälsodeklarationen och tryck på Spara (knappen med blåa disketten på).</source>
        <translation>Fill in the health declaration and press Save (the button with the blue diskette).</translation>
    </message>
    <message>
        <source>Patienten är inte registrerad! Kontakta personalen på kliniken.</source>
        <translation>The patient is not registered! Please contact the clinic's staff.</translation>
    </message>
    <message>
        <source>Det gick inte att skapa en ny hälsodeklaration! Kontakta personalen på kliniken.</source>
        <translation>A new health declaration could not be created! Please contact the clinic's staff.</translation>
    </message>
    <message>
        <source>Hälsodeklarationen kunde inte öppnas! Kontakta personalen på kliniken.</source>
        <translation>The health declaration could not be opened! Please contact the clinic's staff.</translation>
    </message>
    <message>
        <source>Sparar Hälsodeklarationen, vänta...</source>
        <translation>Saving the health declaration, please wait...</translation>
    </message>
    <message>
        <source>Hälsodeklarationen sparades inte! Kontakta personalen på kliniken.</source>
        <translation>The health declaration was not saved! Please contact the clinic's staff.</translation>
    </message>
    <message>
        <source>Hälsodeklarationen sparad.&#xd;Fortsätt fylla i och spara igen, eller tryck på röda krysset för att återgå.</source>
        <translation>The health declaration has been saved.&#xd;Continue filling in and save again, or press the red cross to go back.</translation>
    </message>
    <message>
        <source>Vill du ångra inmatningen?</source>
        <translation>Do you want to discard what you entered?</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Varning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Fel</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Fråga</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Ja</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Nej</source>
        <translation>No</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Avbryt</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Är du kvar?</source>
        <translation>Are you still there?</translation>
    </message>
    <message>
        <source>Ja, jag fortsätter</source>
        <translation>Yes, I will continue</translation>
    </message>
    <message>
        <source>Om ingen trycker på knappen stängs hälsodeklarationen när tiden har gått ut. Svar som inte har sparats tas då bort.</source>
        <translation>If nobody presses the button, the health declaration closes when the time is up. Answers that have not been saved are then removed.</translation>
    </message>
    <message>
        <source>1 sekund</source>
        <translation>1 second</translation>
    </message>
    <message>
        <source>%1 sekunder</source>
        <translation>%1 seconds</translation>
    </message>
    <message>
        <source>Signera digital med ePad</source>
        <translation>Sign digitally on the ePad</translation>
    </message>
    <message>
        <source>Välj ePad:</source>
        <translation>Choose ePad:</translation>
    </message>
    <message>
        <source>Börja om</source>
        <translation>Start over</translation>
    </message>
    <message>
        <source>Ange</source>
        <translation>Signature of</translation>
    </message>
    <message>
        <source>signatur på ePaden</source>
        <translation>on the ePad</translation>
    </message>
    <message>
        <source>Ange Målsmans signatur på ePaden</source>
        <translation>Guardian's signature on the ePad</translation>
    </message>
    <message>
        <source>Ange Målsman2 signatur på ePaden</source>
        <translation>Second guardian's signature on the ePad</translation>
    </message>
    <message>
        <source>Ingen signatur kunde detekteras!</source>
        <translation>No signature could be detected!</translation>
    </message>
    <message>
        <source>Retur</source>
        <translation>Enter</translation>
    </message>
    <message>
        <source>Det gick inte att spara uppgifterna!</source>
        <translation>The answers could not be saved!</translation>
    </message>
</context>
</TS>
