<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>StringTable</name>
    <message>
        <source>Please select the folder</source>
        <comment>6000</comment>
        <translation>Bitte wählen Sie den Ordner</translation>
    </message>
    <message>
        <source>ENU</source>
        <comment>6005</comment>
        <translation>DEU</translation>
    </message>
    <message>
        <source>Archive files (*.bin)|*.bin|All files (*.*)|*.*</source>
        <comment>6008</comment>
        <translation>Archivdateien (*.bin)|*.bin|Alle Dateien (*.*)|*.*</translation>
    </message>
    <message>
        <source>Text files (*.csv)|*.csv|Text files (*.txt)|*.txt</source>
        <comment>6010</comment>
        <translation>Textdateien (*.csv)|*.csv|Textdateien (*.txt)|*.txt</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <comment>6013</comment>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <comment>6014</comment>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Visualization binary file (*.pfbin)|*.pfbin|All files (*.*)|*.*</source>
        <comment>6019</comment>
        <translation>Visualisierungsdatei (*.pfbin)|*.pfbin|Alle Dateien (*.*)|*.*</translation>
    </message>
    <message>
        <source>All files (*.*)|*.*</source>
        <comment>6023</comment>
        <translation>Alle Dateien (*.*)|*.*</translation>
    </message>
    <message>
        <source>Select folder</source>
        <comment>6025</comment>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>Invalid file:&#13;
%s</source>
        <comment>7000</comment>
        <translation>Ungültige Datei:&#13;
%s</translation>
    </message>
    <message>
        <source>Invalid state</source>
        <comment>7001</comment>
        <translation>Ungültiger Zustand</translation>
    </message>
    <message>
        <source>Invalid address.&#13;
&apos;%s&apos;</source>
        <comment>7002</comment>
        <translation>Ungültige Adresse.&#13;
&apos;%s&apos;</translation>
    </message>
    <message>
        <source>Could not read in archive file.</source>
        <comment>7003</comment>
        <translation>Die Archivdatei konnte nicht eingelesen werden.</translation>
    </message>
    <message>
        <source>Remote device does not support read in service.</source>
        <comment>7004</comment>
        <translation>Das entfernte Gerät unterstützt den Einlesedienst nicht.</translation>
    </message>
    <message>
        <source>Could not connect to &apos;%s.&apos;</source>
        <comment>7005</comment>
        <translation>Verbindung zu &apos;%s&apos; konnte nicht hergestellt werden.</translation>
    </message>
    <message>
        <source>Connection is disconnected.</source>
        <comment>7006</comment>
        <translation>Die Verbindung wurde getrennt.</translation>
    </message>
    <message>
        <source>Not enough resource in remote device.</source>
        <comment>7007</comment>
        <translation>Nicht genügend Ressourcen im entfernten Gerät.</translation>
    </message>
    <message>
        <source>SD card not inserted in remote device.</source>
        <comment>7008</comment>
        <translation>Keine SD-Karte im entfernten Gerät gesteckt.</translation>
    </message>
    <message>
        <source>Archive file not found</source>
        <comment>7009</comment>
        <translation>Archivdatei nicht gefunden</translation>
    </message>
    <message>
        <source>Invalid archive data</source>
        <comment>7010</comment>
        <translation>Ungültige Archivdaten</translation>
    </message>
    <message>
        <source>Could not assign IP configuration to the device.</source>
        <comment>7014</comment>
        <translation>Die IP-Konfiguration konnte dem Gerät nicht zugewiesen werden.</translation>
    </message>
    <message>
        <source>The LED blink test has failed.</source>
        <comment>7015</comment>
        <translation>Der LED-Blinktest ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>No response from the device.&#13;
Connection is closed.</source>
        <comment>7023</comment>
        <translation>Keine Antwort vom Gerät.&#13;
Die Verbindung ist geschlossen.</translation>
    </message>
    <message>
        <source>IP address of device is invalid</source>
        <comment>7024</comment>
        <translation>Die IP-Adresse des Geräts ist ungültig</translation>
    </message>
    <message>
        <source>No response from device (%s)</source>
        <comment>7025</comment>
        <translation>Keine Antwort vom Gerät (%s)</translation>
    </message>
    <message>
        <source>Visualization binary is not available in the device.</source>
        <comment>7026</comment>
        <translation>Die Visualisierungsdatei ist im Gerät nicht vorhanden.</translation>
    </message>
    <message>
        <source>Could not upload visualization binary.</source>
        <comment>7027</comment>
        <translation>Die Visualisierungsdatei konnte nicht hochgeladen werden.</translation>
    </message>
    <message>
        <source>Visualization binary upload is not enabled.</source>
        <comment>7028</comment>
        <translation>Das Hochladen der Visualisierungsdatei ist nicht freigegeben.</translation>
    </message>
    <message>
        <source>PIN code is invalid.</source>
        <comment>7029</comment>
        <translation>Der PIN-Code ist ungültig.</translation>
    </message>
    <message>
        <source>The recipe record with name &apos;%s&apos; exists already.</source>
        <comment>7030</comment>
        <translation>Der Rezepturdatensatz mit dem Namen &apos;%s&apos; existiert bereits.</translation>
    </message>
    <message>
        <source>Could not download archive file.</source>
        <comment>7031</comment>
        <translation>Die Archivdatei konnte nicht heruntergeladen werden.</translation>
    </message>
    <message>
        <source>Remote device does not support downloading archive.</source>
        <comment>7032</comment>
        <translation>Das entfernte Gerät unterstützt das Herunterladen von Archiven nicht.</translation>
    </message>
    <message>
        <source>SD card is full</source>
        <comment>7033</comment>
        <translation>Die SD-Karte ist voll</translation>
    </message>
    <message>
        <source>Could not delete archive file.</source>
        <comment>7035</comment>
        <translation>Die Archivdatei konnte nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>Could not rename archive file.</source>
        <comment>7036</comment>
        <translation>Die Archivdatei konnte nicht umbenannt werden.</translation>
    </message>
    <message>
        <source>Could not copy archive file.</source>
        <comment>7076</comment>
        <translation>Die Archivdatei konnte nicht kopiert werden.</translation>
    </message>
    <message>
        <source>Remote device does not support deleting archive.</source>
        <comment>7077</comment>
        <translation>Das entfernte Gerät unterstützt das Löschen von Archiven nicht.</translation>
    </message>
    <message>
        <source>Remote device does not support renaming archive.</source>
        <comment>7078</comment>
        <translation>Das entfernte Gerät unterstützt das Umbenennen von Archiven nicht.</translation>
    </message>
    <message>
        <source>Remote device does not support coping archive.</source>
        <comment>7079</comment>
        <translation>Das entfernte Gerät unterstützt das Kopieren von Archiven nicht.</translation>
    </message>
    <message>
        <source>The recipe record &apos;%s&apos; is not found.</source>
        <comment>7080</comment>
        <translation>Der Rezepturdatensatz &apos;%s&apos; wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>%s&#13;
is invalid for record name.&#13;
&#13;
A record name must not be empty, must not start or end with a dot, must not contain any of the characters \ / : * ? &quot; &lt; &gt; | and must not be a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9).</source>
        <comment>7081</comment>
        <translation>%s&#13;
ist als Datensatzname ungültig.&#13;
&#13;
Ein Datensatzname darf nicht leer sein, nicht mit einem Punkt beginnen oder enden, keines der Zeichen \ / : * ? &quot; &lt; &gt; | enthalten und kein reservierter Gerätename sein (CON, PRN, AUX, NUL, COM1-9, LPT1-9).</translation>
    </message>
    <message>
        <source>File with name &apos;%s&apos; exists already.</source>
        <comment>7082</comment>
        <translation>Eine Datei mit dem Namen &apos;%s&apos; existiert bereits.</translation>
    </message>
    <message>
        <source>The archive &apos;%s&apos; is not found.</source>
        <comment>7083</comment>
        <translation>Das Archiv &apos;%s&apos; wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>&apos;%s&apos; is invalid for archive name.&#13;
&#13;
A name must not be empty, begin or end with a dot, contain one of the characters \ / : * ? &quot; &lt; &gt; | or be a reserved device name (AUX, CON, NUL, PRN, COM1 to COM9, LPT1 to LPT9).</source>
        <comment>7084</comment>
        <translation>&apos;%s&apos; ist als Archivname ungültig.&#13;
&#13;
Ein Name darf nicht leer sein, nicht mit einem Punkt beginnen oder enden, keines der Zeichen \ / : * ? &quot; &lt; &gt; | enthalten und kein reservierter Gerätename sein (AUX, CON, NUL, PRN, COM1 bis COM9, LPT1 bis LPT9).</translation>
    </message>
    <message>
        <source>Archive with name &apos;%s&apos; exists already.</source>
        <comment>7085</comment>
        <translation>Ein Archiv mit dem Namen &apos;%s&apos; existiert bereits.</translation>
    </message>
    <message>
        <source>Changing the IP configuration of the device closes the current connections of the device.&#13;
&#13;
Do you want to change IP configuration?</source>
        <comment>8005</comment>
        <translation>Das Ändern der IP-Konfiguration des Geräts schließt die bestehenden Verbindungen des Geräts.&#13;
&#13;
Möchten Sie die IP-Konfiguration ändern?</translation>
    </message>
    <message>
        <source>The deleted records cannot be restored back.&#13;
&#13;
Do you really want to delete the records?</source>
        <comment>8010</comment>
        <translation>Die gelöschten Datensätze können nicht wiederhergestellt werden.&#13;
&#13;
Möchten Sie die Datensätze wirklich löschen?</translation>
    </message>
    <message>
        <source>The records will be overwritten if it exists in remote device.&#13;
&#13;
Do you really want to downloads records?</source>
        <comment>8011</comment>
        <translation>Vorhandene Datensätze im Gerät werden überschrieben.&#13;
&#13;
Möchten Sie die Datensätze wirklich übertragen?</translation>
    </message>
    <message>
        <source>The deleted archives cannot be restored back.&#13;
&#13;
Do you really want to delete the archives?</source>
        <comment>8012</comment>
        <translation>Die gelöschten Archive können nicht wiederhergestellt werden.&#13;
&#13;
Wollen Sie die Archive wirklich löschen?</translation>
    </message>
    <message>
        <source>The deleted message archive cannot be restored back.&#13;
&#13;
Do you really want to delete the message archive?</source>
        <comment>8014</comment>
        <translation>Das gelöschte Meldearchiv kann nicht wiederhergestellt werden.&#13;
&#13;
Möchten Sie das Meldearchiv wirklich löschen?</translation>
    </message>
    <message>
        <source>The deleted trend archive cannot be restored back.&#13;
&#13;
Do you really want to delete the trend archive?</source>
        <comment>8015</comment>
        <translation>Das gelöschte Trendarchiv kann nicht wiederhergestellt werden.&#13;
&#13;
Möchten Sie das Trendarchiv wirklich löschen?</translation>
    </message>
    <message>
        <source>Date and Time</source>
        <comment>9007</comment>
        <translation>Datum und Uhrzeit</translation>
    </message>
    <message>
        <source>ID</source>
        <comment>9008</comment>
        <translation>ID</translation>
    </message>
    <message>
        <source>Status</source>
        <comment>9009</comment>
        <translation>Status</translation>
    </message>
    <message>
        <source>Text</source>
        <comment>9010</comment>
        <translation>Text</translation>
    </message>
    <message>
        <source>Record name</source>
        <comment>9011</comment>
        <translation>Datensatzname</translation>
    </message>
    <message>
        <source>Created on</source>
        <comment>9012</comment>
        <translation>Erstellt am</translation>
    </message>
    <message>
        <source>Modified on</source>
        <comment>9013</comment>
        <translation>Geändert am</translation>
    </message>
    <message>
        <source>Element name</source>
        <comment>9014</comment>
        <translation>Elementname</translation>
    </message>
    <message>
        <source>Element value</source>
        <comment>9015</comment>
        <translation>Elementwert</translation>
    </message>
    <message>
        <source>Read in alarm archive</source>
        <comment>9016</comment>
        <translation>Alarmarchiv einlesen</translation>
    </message>
    <message>
        <source>Read in event archive</source>
        <comment>9017</comment>
        <translation>Ereignisarchiv einlesen</translation>
    </message>
    <message>
        <source>Read in trend archive</source>
        <comment>9018</comment>
        <translation>Trendarchiv einlesen</translation>
    </message>
    <message>
        <source>Read in recipe record list</source>
        <comment>9019</comment>
        <translation>Liste der Rezepturdatensätze einlesen</translation>
    </message>
    <message>
        <source>Read in recipe record file</source>
        <comment>9020</comment>
        <translation>Rezepturdatensatzdatei einlesen</translation>
    </message>
    <message>
        <source>Upload visualization binary</source>
        <comment>9021</comment>
        <translation>Visualisierungsdatei hochladen</translation>
    </message>
    <message>
        <source>Size</source>
        <comment>9022</comment>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Data archive</source>
        <comment>9023</comment>
        <translation>Datenarchiv</translation>
    </message>
    <message>
        <source>Read in data archive list</source>
        <comment>9024</comment>
        <translation>Liste der Datenarchive einlesen</translation>
    </message>
    <message>
        <source>Read in data archive file</source>
        <comment>9025</comment>
        <translation>Datenarchivdatei einlesen</translation>
    </message>
    <message>
        <source>Data archive name</source>
        <comment>9026</comment>
        <translation>Name des Datenarchivs</translation>
    </message>
    <message>
        <source>Alarm archive</source>
        <comment>9027</comment>
        <translation>Alarmarchiv</translation>
    </message>
    <message>
        <source>Event archive</source>
        <comment>9028</comment>
        <translation>Ereignisarchiv</translation>
    </message>
    <message>
        <source>Trends</source>
        <comment>9029</comment>
        <translation>Trends</translation>
    </message>
    <message>
        <source>Recipes</source>
        <comment>9030</comment>
        <translation>Rezepturen</translation>
    </message>
    <message>
        <source>Trend %d</source>
        <comment>9031</comment>
        <translation>Trend %d</translation>
    </message>
    <message>
        <source>Archives</source>
        <comment>9032</comment>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Location: %s</source>
        <comment>9033</comment>
        <translation>Ort: %s</translation>
    </message>
    <message>
        <source>Create a new recipe record</source>
        <comment>9034</comment>
        <translation>Neuen Rezepturdatensatz anlegen</translation>
    </message>
    <message>
        <source>Rename the recipe record file</source>
        <comment>9035</comment>
        <translation>Rezepturdatensatzdatei umbenennen</translation>
    </message>
    <message>
        <source>Copy the recipe record file</source>
        <comment>9036</comment>
        <translation>Rezepturdatensatzdatei kopieren</translation>
    </message>
    <message>
        <source>Download recipe record file</source>
        <comment>9037</comment>
        <translation>Rezepturdatensatzdatei herunterladen</translation>
    </message>
    <message>
        <source>Delete recipe record file</source>
        <comment>9039</comment>
        <translation>Rezepturdatensatzdatei löschen</translation>
    </message>
    <message>
        <source>Download file</source>
        <comment>9040</comment>
        <translation>Datei herunterladen</translation>
    </message>
    <message>
        <source>Delete archive file</source>
        <comment>9041</comment>
        <translation>Archivdatei löschen</translation>
    </message>
    <message>
        <source>Rename the archive file</source>
        <comment>9042</comment>
        <translation>Archivdatei umbenennen</translation>
    </message>
    <message>
        <source>Copy the archive file</source>
        <comment>9043</comment>
        <translation>Archivdatei kopieren</translation>
    </message>
    <message>
        <source>Connecting to &apos;%s&apos; ...</source>
        <comment>9500</comment>
        <translation>Verbindung zu &apos;%s&apos; wird hergestellt ...</translation>
    </message>
    <message>
        <source>Reading in archive file ...</source>
        <comment>9502</comment>
        <translation>Archivdatei wird eingelesen ...</translation>
    </message>
    <message>
        <source>Successfully loaded.</source>
        <comment>9503</comment>
        <translation>Erfolgreich geladen.</translation>
    </message>
    <message>
        <source>Reading in archive file (received %d Bytes) ...</source>
        <comment>9504</comment>
        <translation>Archivdatei wird eingelesen (%d Bytes empfangen) ...</translation>
    </message>
    <message>
        <source>The device IP configuration was successfully assigned.</source>
        <comment>9516</comment>
        <translation>Die IP-Konfiguration wurde dem Gerät erfolgreich zugewiesen.</translation>
    </message>
    <message>
        <source>The LED blink test was successfully done.</source>
        <comment>9517</comment>
        <translation>Der LED-Blinktest wurde erfolgreich durchgeführt.</translation>
    </message>
    <message>
        <source>Successful downloaded.</source>
        <comment>9521</comment>
        <translation>Erfolgreich heruntergeladen.</translation>
    </message>
    <message>
        <source>Reading visualization binary info ...</source>
        <comment>9522</comment>
        <translation>Informationen der Visualisierungsdatei werden gelesen ...</translation>
    </message>
    <message>
        <source>Uploading visualization binary (received %d Bytes) ...</source>
        <comment>9523</comment>
        <translation>Visualisierungsdatei wird hochgeladen (%d Bytes empfangen) ...</translation>
    </message>
    <message>
        <source>Enter recipe record name</source>
        <comment>9524</comment>
        <translation>Name des Rezepturdatensatzes eingeben</translation>
    </message>
    <message>
        <source>Enter new record name</source>
        <comment>9525</comment>
        <translation>Neuen Datensatznamen eingeben</translation>
    </message>
    <message>
        <source>Enter new record name</source>
        <comment>9526</comment>
        <translation>Neuen Datensatznamen eingeben</translation>
    </message>
    <message>
        <source>Downloading archive file &apos;%s&apos; ...</source>
        <comment>9527</comment>
        <translation>Archivdatei &apos;%s&apos; wird heruntergeladen ...</translation>
    </message>
    <message>
        <source>Deleting record file &apos;%s&apos; ...</source>
        <comment>9528</comment>
        <translation>Datensatzdatei &apos;%s&apos; wird gelöscht ...</translation>
    </message>
    <message>
        <source>Record file successfully deleted.</source>
        <comment>9529</comment>
        <translation>Datensatzdatei erfolgreich gelöscht.</translation>
    </message>
    <message>
        <source>Renaming record file &apos;%s&apos; ...</source>
        <comment>9530</comment>
        <translation>Datensatzdatei &apos;%s&apos; wird umbenannt ...</translation>
    </message>
    <message>
        <source>Record file successfully renamed.</source>
        <comment>9531</comment>
        <translation>Datensatzdatei erfolgreich umbenannt.</translation>
    </message>
    <message>
        <source>Coping record file &apos;%s&apos; ...</source>
        <comment>9532</comment>
        <translation>Datensatzdatei &apos;%s&apos; wird kopiert ...</translation>
    </message>
    <message>
        <source>Record file successfully copied.</source>
        <comment>9533</comment>
        <translation>Datensatzdatei erfolgreich kopiert.</translation>
    </message>
    <message>
        <source>Deleting archive file &apos;%s&apos; ...</source>
        <comment>9534</comment>
        <translation>Archivdatei &apos;%s&apos; wird gelöscht ...</translation>
    </message>
    <message>
        <source>Archive file successfully deleted.</source>
        <comment>9535</comment>
        <translation>Archivdatei erfolgreich gelöscht.</translation>
    </message>
    <message>
        <source>Enter new archive name</source>
        <comment>9536</comment>
        <translation>Neuen Archivnamen eingeben</translation>
    </message>
    <message>
        <source>Enter new archive name</source>
        <comment>9537</comment>
        <translation>Neuen Archivnamen eingeben</translation>
    </message>
    <message>
        <source>Renaming archive file &apos;%s&apos; ...</source>
        <comment>9538</comment>
        <translation>Archivdatei &apos;%s&apos; wird umbenannt ...</translation>
    </message>
    <message>
        <source>Archive file successfully renamed.</source>
        <comment>9539</comment>
        <translation>Archivdatei erfolgreich umbenannt.</translation>
    </message>
    <message>
        <source>Coping archive file &apos;%s&apos; ...</source>
        <comment>9540</comment>
        <translation>Archivdatei &apos;%s&apos; wird kopiert ...</translation>
    </message>
    <message>
        <source>Archive file successfully copied.</source>
        <comment>9541</comment>
        <translation>Archivdatei erfolgreich kopiert.</translation>
    </message>
    <message>
        <source>Ctrl+</source>
        <comment>12000</comment>
        <translation>Strg+</translation>
    </message>
    <message>
        <source>Shift+</source>
        <comment>12001</comment>
        <translation>Umschalt+</translation>
    </message>
    <message>
        <source>Alt+</source>
        <comment>12002</comment>
        <translation>Alt+</translation>
    </message>
    <message>
        <source>BkSp</source>
        <comment>12003</comment>
        <translation>Rück</translation>
    </message>
    <message>
        <source>Tab</source>
        <comment>12004</comment>
        <translation>Tab</translation>
    </message>
    <message>
        <source>Enter</source>
        <comment>12005</comment>
        <translation>Eingabe</translation>
    </message>
    <message>
        <source>Esc</source>
        <comment>12006</comment>
        <translation>Esc</translation>
    </message>
    <message>
        <source>Space</source>
        <comment>12007</comment>
        <translation>Leer</translation>
    </message>
    <message>
        <source>PgUp</source>
        <comment>12008</comment>
        <translation>Bild auf</translation>
    </message>
    <message>
        <source>PgDn</source>
        <comment>12009</comment>
        <translation>Bild ab</translation>
    </message>
    <message>
        <source>End</source>
        <comment>12010</comment>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Home</source>
        <comment>12011</comment>
        <translation>Pos1</translation>
    </message>
    <message>
        <source>Left</source>
        <comment>12012</comment>
        <translation>Links</translation>
    </message>
    <message>
        <source>Up</source>
        <comment>12013</comment>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Right</source>
        <comment>12014</comment>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Down</source>
        <comment>12015</comment>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Ins</source>
        <comment>12016</comment>
        <translation>Einfg</translation>
    </message>
    <message>
        <source>Del</source>
        <comment>12017</comment>
        <translation>Entf</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <comment>12020</comment>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <comment>12021</comment>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Exit|Quits the application</source>
        <comment>12022</comment>
        <translation>Beenden|Beendet die Anwendung</translation>
    </message>
    <message>
        <source>Ex&amp;tra</source>
        <comment>12023</comment>
        <translation>E&amp;xtras</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <comment>12024</comment>
        <translation>Einstellungen ...</translation>
    </message>
    <message>
        <source>Languages</source>
        <comment>12025</comment>
        <translation>Sprachen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <comment>12026</comment>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About ...</source>
        <comment>12027</comment>
        <translation>&amp;Info ...</translation>
    </message>
    <message>
        <source>Remote visualize</source>
        <comment>12040</comment>
        <translation>Fernvisualisierung</translation>
    </message>
    <message>
        <source>Convert archives</source>
        <comment>12041</comment>
        <translation>Archive konvertieren</translation>
    </message>
    <message>
        <source>About</source>
        <comment>12050</comment>
        <translation>Info</translation>
    </message>
    <message>
        <source>Version:</source>
        <comment>12051</comment>
        <translation>Version:</translation>
    </message>
    <message>
        <source>OK</source>
        <comment>12052</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>12053</comment>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <comment>12054</comment>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <comment>12055</comment>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <comment>12056</comment>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <comment>12057</comment>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <comment>12058</comment>
        <translation>&amp;Ignorieren</translation>
    </message>
    <message>
        <source>Settings</source>
        <comment>12060</comment>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <comment>12061</comment>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Project</source>
        <comment>12062</comment>
        <translation>Projekt</translation>
    </message>
    <message>
        <source>Show splash screen on startup</source>
        <comment>12063</comment>
        <translation>Startbild beim Programmstart anzeigen</translation>
    </message>
    <message>
        <source>Show status bar</source>
        <comment>12064</comment>
        <translation>Statusleiste anzeigen</translation>
    </message>
    <message>
        <source>Show menu</source>
        <comment>12065</comment>
        <translation>Menü anzeigen</translation>
    </message>
    <message>
        <source>Show toolbar</source>
        <comment>12066</comment>
        <translation>Symbolleiste anzeigen</translation>
    </message>
    <message>
        <source>Restore window position and size on startup</source>
        <comment>12067</comment>
        <translation>Fensterposition und -größe wiederherstellen</translation>
    </message>
    <message>
        <source>Settings are stored application level</source>
        <comment>12068</comment>
        <translation>Einstellungen auf Anwendungsebene speichern</translation>
    </message>
    <message>
        <source> Archiving folder</source>
        <comment>12069</comment>
        <translation> Archivordner</translation>
    </message>
    <message>
        <source>Archive in project data folder</source>
        <comment>12070</comment>
        <translation>Im Projektdatenordner archivieren</translation>
    </message>
    <message>
        <source>Archive in this folder:</source>
        <comment>12071</comment>
        <translation>In diesem Ordner archivieren:</translation>
    </message>
    <message>
        <source>Choose the archiving folder</source>
        <comment>12072</comment>
        <translation>Archivordner auswählen</translation>
    </message>
    <message>
        <source>Connection</source>
        <comment>12073</comment>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Reconnect automatically</source>
        <comment>12074</comment>
        <translation>Automatisch neu verbinden</translation>
    </message>
    <message>
        <source>Response timeout (s):</source>
        <comment>12075</comment>
        <translation>Antwortzeitlimit (s):</translation>
    </message>
    <message>
        <source>A request the PLC leaves unanswered this long closes the connection.</source>
        <comment>12076</comment>
        <translation>Bleibt eine Anfrage so lange ohne Antwort der SPS, wird die Verbindung getrennt.</translation>
    </message>
    <message>
        <source>Input</source>
        <comment>12080</comment>
        <translation>Eingabe</translation>
    </message>
    <message>
        <source>The settings could not be read, the defaults are used.

%s</source>
        <comment>12090</comment>
        <translation>Die Einstellungen konnten nicht gelesen werden, es gelten die Standardwerte.

%s</translation>
    </message>
    <message>
        <source>The settings could not be saved.

%s</source>
        <comment>12091</comment>
        <translation>Die Einstellungen konnten nicht gespeichert werden.

%s</translation>
    </message>
    <message>
        <source>The batch operation "%s" is not available in this version.</source>
        <comment>12092</comment>
        <translation>Der Stapelbetrieb "%s" ist in dieser Version nicht verfügbar.</translation>
    </message>
    <message>
        <source>Kestralview could not start.

%s</source>
        <comment>12093</comment>
        <translation>Kestralview konnte nicht gestartet werden.

%s</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <comment>12100</comment>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Zoom</source>
        <comment>12101</comment>
        <translation>&amp;Zoom</translation>
    </message>
    <message>
        <source>&amp;Toolbars</source>
        <comment>12102</comment>
        <translation>&amp;Symbolleisten</translation>
    </message>
    <message>
        <source>&amp;Standard</source>
        <comment>12103</comment>
        <translation>&amp;Standard</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <comment>12104</comment>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>&amp;Zoom</source>
        <comment>12105</comment>
        <translation>&amp;Zoom</translation>
    </message>
    <message>
        <source>&amp;Extra</source>
        <comment>12106</comment>
        <translation>&amp;Extras</translation>
    </message>
    <message>
        <source>&amp;PLC</source>
        <comment>12107</comment>
        <translation>&amp;SPS</translation>
    </message>
    <message>
        <source>Standard</source>
        <comment>12108</comment>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Connect</source>
        <comment>12109</comment>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Zoom</source>
        <comment>12110</comment>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Extra</source>
        <comment>12111</comment>
        <translation>Extras</translation>
    </message>
    <message>
        <source>IP address of remote PLC</source>
        <comment>12112</comment>
        <translation>IP-Adresse der entfernten SPS</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <comment>12113</comment>
        <translation>Ö&amp;ffnen...</translation>
    </message>
    <message>
        <source>C&amp;lose</source>
        <comment>12114</comment>
        <translation>Sch&amp;ließen</translation>
    </message>
    <message>
        <source>Upload Visualization binary</source>
        <comment>12115</comment>
        <translation>Visualisierungsdatei hochladen</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <comment>12116</comment>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>Increase</source>
        <comment>12117</comment>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Decrease</source>
        <comment>12118</comment>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Full screen</source>
        <comment>12119</comment>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <comment>12120</comment>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <comment>12121</comment>
        <translation>&amp;Trennen</translation>
    </message>
    <message>
        <source>Archive mode</source>
        <comment>12122</comment>
        <translation>Archivmodus</translation>
    </message>
    <message>
        <source>Visualization binary (*.pfbin)|*.pfbin|All files (*.*)|*.*</source>
        <comment>12123</comment>
        <translation>Visualisierungsdatei (*.pfbin)|*.pfbin|Alle Dateien (*.*)|*.*</translation>
    </message>
    <message>
        <source>Save Visualization binary</source>
        <comment>12124</comment>
        <translation>Visualisierungsdatei speichern</translation>
    </message>
    <message>
        <source>Could not create the temporary file.&#13;
%s</source>
        <comment>12138</comment>
        <translation>Die temporäre Datei konnte nicht angelegt werden.&#13;
%s</translation>
    </message>
    <message>
        <source>Remote address</source>
        <comment>12140</comment>
        <translation>Entfernte Adresse</translation>
    </message>
    <message>
        <source>Please enter the remote PLC address</source>
        <comment>12141</comment>
        <translation>Bitte geben Sie die Adresse der entfernten SPS ein</translation>
    </message>
    <message>
        <source>Remote TCP port</source>
        <comment>12142</comment>
        <translation>Entfernter TCP-Port</translation>
    </message>
    <message>
        <source>Use different TCP port number as default</source>
        <comment>12143</comment>
        <translation>Anderen TCP-Port als den Standard verwenden</translation>
    </message>
    <message>
        <source>TCP port number:</source>
        <comment>12144</comment>
        <translation>TCP-Portnummer:</translation>
    </message>
    <message>
        <source>Note: Default TCP port number is 102.</source>
        <comment>12145</comment>
        <translation>Hinweis: Der Standard-TCP-Port ist 102.</translation>
    </message>
    <message>
        <source>Connection parameter</source>
        <comment>12146</comment>
        <translation>Verbindungsparameter</translation>
    </message>
    <message>
        <source> Local (PC) </source>
        <comment>12147</comment>
        <translation> Lokal (PC) </translation>
    </message>
    <message>
        <source>Rack / Slot:</source>
        <comment>12148</comment>
        <translation>Baugruppenträger / Steckplatz:</translation>
    </message>
    <message>
        <source>Rack number</source>
        <comment>12149</comment>
        <translation>Nummer des Baugruppenträgers</translation>
    </message>
    <message>
        <source>Slot number</source>
        <comment>12150</comment>
        <translation>Steckplatznummer</translation>
    </message>
    <message>
        <source>Connection resource (hex):</source>
        <comment>12151</comment>
        <translation>Verbindungsressource (hex):</translation>
    </message>
    <message>
        <source>Connection resource ID in hexadecimal format (e.g 01 (PG), 02 (OP) ...)</source>
        <comment>12152</comment>
        <translation>Kennung der Verbindungsressource hexadezimal (z.B. 01 (PG), 02 (OP) ...)</translation>
    </message>
    <message>
        <source>TSAP:</source>
        <comment>12153</comment>
        <translation>TSAP:</translation>
    </message>
    <message>
        <source>Connection TSAP ID</source>
        <comment>12154</comment>
        <translation>TSAP der Verbindung</translation>
    </message>
    <message>
        <source> Partner (PLC device) </source>
        <comment>12155</comment>
        <translation> Partner (SPS-Gerät) </translation>
    </message>
    <message>
        <source>IP address:</source>
        <comment>12156</comment>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Rack number of CPU</source>
        <comment>12157</comment>
        <translation>Baugruppenträger der CPU</translation>
    </message>
    <message>
        <source>Slot number of CPU</source>
        <comment>12158</comment>
        <translation>Steckplatz der CPU</translation>
    </message>
    <message>
        <source>Note: Default TCP port is 102. If you are not sure then use default TCP port number.</source>
        <comment>12159</comment>
        <translation>Hinweis: Der Standard-TCP-Port ist 102. Verwenden Sie im Zweifel den Standard-Port.</translation>
    </message>
    <message>
        <source>Read partner (PLC) time</source>
        <comment>12160</comment>
        <translation>Uhrzeit des Partners (SPS) lesen</translation>
    </message>
    <message>
        <source>Check it to synchronize the time with partner PLC.</source>
        <comment>12161</comment>
        <translation>Aktivieren, um die Uhrzeit mit der Partner-SPS abzugleichen.</translation>
    </message>
    <message>
        <source>Search accessible devices</source>
        <comment>12162</comment>
        <translation>Erreichbare Geräte suchen</translation>
    </message>
    <message>
        <source>Kestralview</source>
        <comment>12163</comment>
        <translation>Kestralview</translation>
    </message>
    <message>
        <source>Target device is protected.</source>
        <comment>12164</comment>
        <translation>Das Zielgerät ist geschützt.</translation>
    </message>
    <message>
        <source>Enter the PIN code.</source>
        <comment>12165</comment>
        <translation>Geben Sie den PIN-Code ein.</translation>
    </message>
    <message>
        <source>PIN code:</source>
        <comment>12166</comment>
        <translation>PIN-Code:</translation>
    </message>
    <message>
        <source>Show characters</source>
        <comment>12167</comment>
        <translation>Zeichen anzeigen</translation>
    </message>
    <message>
        <source>Invalid request</source>
        <comment>12180</comment>
        <translation>Ungültige Anforderung</translation>
    </message>
    <message>
        <source>Invalid parameter in request</source>
        <comment>12181</comment>
        <translation>Ungültiger Parameter in der Anforderung</translation>
    </message>
    <message>
        <source>Connection lost - reconnecting in %d s</source>
        <comment>12190</comment>
        <translation>Verbindung verloren - neuer Verbindungsversuch in %d s</translation>
    </message>
    <message>
        <source> (attempt %d)</source>
        <comment>12191</comment>
        <translation> (Versuch %d)</translation>
    </message>
    <message>
        <source>Function: %s</source>
        <comment>12200</comment>
        <translation>Funktion: %s</translation>
    </message>
    <message>
        <source>The program may not send and receive raw Ethernet frames. Run it as root or give it the capability CAP_NET_RAW, for example: setcap cap_net_raw+ep %s</source>
        <comment>12201</comment>
        <translation>Das Programm darf keine Ethernet-Rohdaten senden und empfangen. Starten Sie es als root oder geben Sie ihm die Berechtigung CAP_NET_RAW, zum Beispiel mit: setcap cap_net_raw+ep %s</translation>
    </message>
    <message>
        <source>Accessible devices</source>
        <comment>12300</comment>
        <translation>Erreichbare Geräte</translation>
    </message>
    <message>
        <source>Browse the accessible devices</source>
        <comment>12301</comment>
        <translation>Die erreichbaren Geräte durchsuchen</translation>
    </message>
    <message>
        <source>Select the network interface and press Refresh button</source>
        <comment>12302</comment>
        <translation>Wählen Sie die Netzwerkschnittstelle und drücken Sie die Schaltfläche Aktualisieren</translation>
    </message>
    <message>
        <source>Interface:</source>
        <comment>12303</comment>
        <translation>Schnittstelle:</translation>
    </message>
    <message>
        <source>Available ethernet interfaces</source>
        <comment>12304</comment>
        <translation>Verfügbare Ethernet-Schnittstellen</translation>
    </message>
    <message>
        <source>Name</source>
        <comment>12305</comment>
        <translation>Name</translation>
    </message>
    <message>
        <source>MAC address</source>
        <comment>12306</comment>
        <translation>MAC-Adresse</translation>
    </message>
    <message>
        <source>IP Address</source>
        <comment>12307</comment>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Netmask</source>
        <comment>12308</comment>
        <translation>Netzmaske</translation>
    </message>
    <message>
        <source>Router address</source>
        <comment>12309</comment>
        <translation>Router-Adresse</translation>
    </message>
    <message>
        <source>Refresh</source>
        <comment>12310</comment>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Refresh the list of accessible device via the selected interface.</source>
        <comment>12311</comment>
        <translation>Die Liste der über die gewählte Schnittstelle erreichbaren Geräte aktualisieren.</translation>
    </message>
    <message>
        <source>LED blink test (3sec)</source>
        <comment>12312</comment>
        <translation>LED-Blinktest (3 s)</translation>
    </message>
    <message>
        <source>Makes LED of the device to blink for 3 seconds.</source>
        <comment>12313</comment>
        <translation>Lässt die LED des Geräts 3 Sekunden lang blinken.</translation>
    </message>
    <message>
        <source>Change IP address</source>
        <comment>12314</comment>
        <translation>IP-Adresse ändern</translation>
    </message>
    <message>
        <source>Changes the IP configuration of the device.</source>
        <comment>12315</comment>
        <translation>Ändert die IP-Konfiguration des Geräts.</translation>
    </message>
    <message>
        <source>Device IP Configuration</source>
        <comment>12316</comment>
        <translation>IP-Konfiguration des Geräts</translation>
    </message>
    <message>
        <source>IP address:</source>
        <comment>12317</comment>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Netmask:</source>
        <comment>12318</comment>
        <translation>Netzmaske:</translation>
    </message>
    <message>
        <source>Router address:</source>
        <comment>12319</comment>
        <translation>Router-Adresse:</translation>
    </message>
    <message>
        <source>Assign</source>
        <comment>12320</comment>
        <translation>Zuweisen</translation>
    </message>
    <message>
        <source>Successful</source>
        <comment>12400</comment>
        <translation>Erfolgreich</translation>
    </message>
    <message>
        <source>Parameters are invalid or missing</source>
        <comment>12401</comment>
        <translation>Parameter sind ungültig oder fehlen</translation>
    </message>
    <message>
        <source>Project binary file not found or is invalid</source>
        <comment>12402</comment>
        <translation>Projekt-Binärdatei nicht gefunden oder ungültig</translation>
    </message>
    <message>
        <source>Remote IP address is invalid</source>
        <comment>12403</comment>
        <translation>IP-Adresse der Gegenstelle ist ungültig</translation>
    </message>
    <message>
        <source>Could not connect to Remote</source>
        <comment>12404</comment>
        <translation>Keine Verbindung zur Gegenstelle möglich</translation>
    </message>
    <message>
        <source>Data medium (e.g microSD) is not available in Remote</source>
        <comment>12405</comment>
        <translation>Datenträger (z.B. microSD) ist in der Gegenstelle nicht verfügbar</translation>
    </message>
    <message>
        <source>Archive data not found in Remote</source>
        <comment>12406</comment>
        <translation>Archivdaten in der Gegenstelle nicht gefunden</translation>
    </message>
    <message>
        <source>Remote does not support archive read service</source>
        <comment>12407</comment>
        <translation>Die Gegenstelle unterstützt das Lesen von Archiven nicht</translation>
    </message>
    <message>
        <source>Invalid archive data</source>
        <comment>12408</comment>
        <translation>Ungültige Archivdaten</translation>
    </message>
    <message>
        <source>Not enough system resource</source>
        <comment>12409</comment>
        <translation>Nicht genügend Systemressourcen</translation>
    </message>
    <message>
        <source>Not enough system resource in Remote</source>
        <comment>12410</comment>
        <translation>Nicht genügend Systemressourcen in der Gegenstelle</translation>
    </message>
    <message>
        <source>Could not write file</source>
        <comment>12411</comment>
        <translation>Datei konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Connection is disconnected</source>
        <comment>12412</comment>
        <translation>Die Verbindung ist getrennt</translation>
    </message>
    <message>
        <source>Archive not found to download</source>
        <comment>12413</comment>
        <translation>Kein Archiv zum Herunterladen gefunden</translation>
    </message>
    <message>
        <source>Could not download archive</source>
        <comment>12414</comment>
        <translation>Archiv konnte nicht heruntergeladen werden</translation>
    </message>
    <message>
        <source>&#13;
Return code: %s&#13;
</source>
        <comment>12415</comment>
        <translation>&#13;
Rückgabewert: %s&#13;
</translation>
    </message>
    <message>
        <source>The device file "%s" was skipped: its name is not a safe file name.</source>
        <comment>12416</comment>
        <translation>Die Gerätedatei "%s" wurde übersprungen: ihr Name ist kein sicherer Dateiname.</translation>
    </message>
    <message>
        <source>The file "%s" could not be written.</source>
        <comment>12417</comment>
        <translation>Die Datei "%s" konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The record "%s" was skipped: it is not a record of this recipe.</source>
        <comment>12418</comment>
        <translation>Der Datensatz "%s" wurde übersprungen: er gehört nicht zu diesem Rezept.</translation>
    </message>
    <message>
        <source>The device refused the file "%s".</source>
        <comment>12419</comment>
        <translation>Das Gerät hat die Datei "%s" abgelehnt.</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%s&quot;.</source>
        <comment>12420</comment>
        <translation>Die Datei &quot;%s&quot; kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>&amp;Archive</source>
        <comment>12450</comment>
        <translation>&amp;Archiv</translation>
    </message>
    <message>
        <source>File</source>
        <comment>12451</comment>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Remote</source>
        <comment>12452</comment>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Language</source>
        <comment>12453</comment>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Archive</source>
        <comment>12454</comment>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>Read in archives</source>
        <comment>12455</comment>
        <translation>Archive einlesen</translation>
    </message>
    <message>
        <source>Export</source>
        <comment>12456</comment>
        <translation>Export</translation>
    </message>
    <message>
        <source>Open archives</source>
        <comment>12457</comment>
        <translation>Archive öffnen</translation>
    </message>
    <message>
        <source>Read in archives</source>
        <comment>12458</comment>
        <translation>Archive einlesen</translation>
    </message>
    <message>
        <source>Show alarm archive</source>
        <comment>12459</comment>
        <translation>Alarmarchiv anzeigen</translation>
    </message>
    <message>
        <source>Show event archive</source>
        <comment>12460</comment>
        <translation>Ereignisarchiv anzeigen</translation>
    </message>
    <message>
        <source>Show trend archive</source>
        <comment>12461</comment>
        <translation>Trendarchiv anzeigen</translation>
    </message>
    <message>
        <source>Show recipe list</source>
        <comment>12462</comment>
        <translation>Rezeptliste anzeigen</translation>
    </message>
    <message>
        <source>Read in alarm archive</source>
        <comment>12463</comment>
        <translation>Alarmarchiv einlesen</translation>
    </message>
    <message>
        <source>Read in event archive</source>
        <comment>12464</comment>
        <translation>Ereignisarchiv einlesen</translation>
    </message>
    <message>
        <source>Read in trend archive</source>
        <comment>12465</comment>
        <translation>Trendarchiv einlesen</translation>
    </message>
    <message>
        <source>Read in recipe records</source>
        <comment>12466</comment>
        <translation>Rezepturdatensätze einlesen</translation>
    </message>
    <message>
        <source>Read in data archives</source>
        <comment>12467</comment>
        <translation>Datenarchive einlesen</translation>
    </message>
    <message>
        <source>Export alarm archive</source>
        <comment>12468</comment>
        <translation>Alarmarchiv exportieren</translation>
    </message>
    <message>
        <source>Export event archive</source>
        <comment>12469</comment>
        <translation>Ereignisarchiv exportieren</translation>
    </message>
    <message>
        <source>Export trend archive</source>
        <comment>12470</comment>
        <translation>Trendarchiv exportieren</translation>
    </message>
    <message>
        <source>Export recipe record</source>
        <comment>12471</comment>
        <translation>Rezepturdatensatz exportieren</translation>
    </message>
    <message>
        <source>Save data archive</source>
        <comment>12472</comment>
        <translation>Datenarchiv speichern</translation>
    </message>
    <message>
        <source>Save the archive</source>
        <comment>12473</comment>
        <translation>Archiv speichern</translation>
    </message>
    <message>
        <source>Add a new archive</source>
        <comment>12474</comment>
        <translation>Neues Archiv hinzufügen</translation>
    </message>
    <message>
        <source>Delete the archive</source>
        <comment>12475</comment>
        <translation>Archiv löschen</translation>
    </message>
    <message>
        <source>Rename the archive</source>
        <comment>12476</comment>
        <translation>Archiv umbenennen</translation>
    </message>
    <message>
        <source>Copy the archive</source>
        <comment>12477</comment>
        <translation>Archiv kopieren</translation>
    </message>
    <message>
        <source>Download the archive</source>
        <comment>12478</comment>
        <translation>Archiv zum Gerät übertragen</translation>
    </message>
    <message>
        <source>IP &amp;Address</source>
        <comment>12479</comment>
        <translation>IP-&amp;Adresse</translation>
    </message>
    <message>
        <source>Visualization mode</source>
        <comment>12480</comment>
        <translation>Visualisierungsmodus</translation>
    </message>
    <message>
        <source>Close the archives</source>
        <comment>12481</comment>
        <translation>Archive schließen</translation>
    </message>
    <message>
        <source>Download a file to the device</source>
        <comment>12482</comment>
        <translation>Datei zum Gerät übertragen</translation>
    </message>
    <message>
        <source>New</source>
        <comment>12500</comment>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Copy</source>
        <comment>12501</comment>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Rename</source>
        <comment>12502</comment>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Save</source>
        <comment>12503</comment>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Download</source>
        <comment>12504</comment>
        <translation>Übertragen</translation>
    </message>
    <message>
        <source>Delete</source>
        <comment>12505</comment>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Field delimiters</source>
        <translation>Feldtrennzeichen</translation>
    </message>
    <message>
        <source>Semicolon</source>
        <translation>Semikolon</translation>
    </message>
    <message>
        <source>Comma</source>
        <translation>Komma</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Tabulator</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Leerzeichen</translation>
    </message>
    <message>
        <source>Text seperator</source>
        <translation>Texttrennzeichen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Export messages</source>
        <translation>Meldungen exportieren</translation>
    </message>
    <message>
        <source>Export trend archive</source>
        <translation>Trendarchiv exportieren</translation>
    </message>
    <message>
        <source>Export recipe record</source>
        <translation>Rezepturdatensatz exportieren</translation>
    </message>
    <message>
        <source>Export archives</source>
        <translation>Archive exportieren</translation>
    </message>
</context>
<context>
    <name>kv::TFormExportBase</name>
    <message>
        <source>Field delimiters</source>
        <translation>Feldtrennzeichen</translation>
    </message>
    <message>
        <source>Semicolon</source>
        <translation>Semikolon</translation>
    </message>
    <message>
        <source>Comma</source>
        <translation>Komma</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Tabulator</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Leerzeichen</translation>
    </message>
    <message>
        <source>Text seperator</source>
        <translation>Texttrennzeichen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>kv::TFormMsgExport</name>
    <message>
        <source>Export messages</source>
        <translation>Meldungen exportieren</translation>
    </message>
</context>
<context>
    <name>kv::TFormTrdExport</name>
    <message>
        <source>Export trend archive</source>
        <translation>Trendarchiv exportieren</translation>
    </message>
</context>
<context>
    <name>kv::TFormRecExport</name>
    <message>
        <source>Export recipe record</source>
        <translation>Rezepturdatensatz exportieren</translation>
    </message>
</context>
<context>
    <name>kv::TFormExportCSV</name>
    <message>
        <source>Export archives</source>
        <translation>Archive exportieren</translation>
    </message>
</context>
<context>
    <name>kv::TFrameDataArchives</name>
    <message>
        <source>Copy the archive</source>
        <translation>Archiv kopieren</translation>
    </message>
    <message>
        <source>Rename the archive</source>
        <translation>Archiv umbenennen</translation>
    </message>
    <message>
        <source>Delete the archive</source>
        <translation>Archiv löschen</translation>
    </message>
</context>
</TS>
