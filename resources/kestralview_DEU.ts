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
</context>
</TS>
