/*
 * Checks how an action's text with [% %] placeholders and a feature become a program with its
 * arguments, Python code, or an address for the desktop. The tests share one memory layer, and
 * feature() builds the feature they expand with. Some put recorders at the receiving end
 * (UrlCatcher, RecordingRunner, keepPython()); others start real programs or Python and look at
 * the output and the files left behind. The recorded Python lists are static or global, so
 * cleanup() empties them after each test. The last test saves the action list with a style and
 * reads it into a second layer.
 */
#include "skrtestutils.h"

#include "skrattributeaction.h"
#include "skrfeature.h"
#include "skrmessagelog.h"
#include "skrpythonrunner.h"
#include "skrrunprocess.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QDesktopServices>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <cmath>
#include <memory>

//! Receives the addresses the desktop services are asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    // The desktop services find this by the name "open" given to setUrlHandler(), so it has to
    // stay a slot that takes a QUrl.
    void open( const QUrl &url ) { urls << url; }
};

//! A Python runner that keeps the statements instead of running them.
class RecordingRunner : public SkrPythonRunner
{
  public:
    // Static because pythonRunner() hands the runner to setInstance() without keeping a pointer to
    // it, yet must read the commands afterwards.
    static QStringList sCommands;
  protected:
    bool runCommand( QString command, QString ) override
    {
      sCommands << command;
      // Reports success, which pythonRunner() expects to see again as the result of doAction().
      return true;
    }
};
QStringList RecordingRunner::sCommands;

QStringList sExecutedPython;
// Passed to the attribute-map form of doAction() in pythonRunner(). A free function has no object
// to write to, hence the global list.
void keepPython( const QString &code )
{
  sExecutedPython << code;
}

// Attribute actions: placeholders filled into program arguments, Python literals and
// addresses without ever reaching a shell, and the list stored with the layer's style.
class TestSkrAttributeAction : public QObject
{
    Q_OBJECT

  private:
    // Most tests build their own SkrAttributeAction on this layer or only pass texts to the
    // layer's list for expansion. storedWithTheStyle() is the one that changes the layer's own
    // list.
    std::unique_ptr<SkrVectorLayer> mLayer;
    QTemporaryDir mDir;

    //! A feature of the layer with "name" \a name and "pop" \a pop.
    SkrFeature feature( const QVariant &name, const QVariant &pop = 7 )
    {
      SkrFeature f( 42 );
      f.addAttribute( 0, name );
      f.addAttribute( 1, pop );
      return f;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      mLayer.reset( new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string(40)&field=pop:integer" ),
                                        QStringLiteral( "towns" ), QStringLiteral( "memory" ), false ) );
      QVERIFY( mLayer->isValid() );
    }

    void cleanup()
    {
      // Takes the recording runner away again, because the first half of pythonRunner() expects
      // that none is set.
      SkrPythonRunner::setInstance( nullptr );
      RecordingRunner::sCommands.clear();
      sExecutedPython.clear();
    }

    void commandArguments_data()
    {
      QTest::addColumn<QString>( "action" );
      QTest::addColumn<QVariant>( "name" );
      QTest::addColumn<QString>( "program" );
      QTest::addColumn<QStringList>( "arguments" );

      // The double quotes belong to the template and vanish when it is split into words, while
      // quotes inside the value are data: it's "here" arrives with all three of its quote
      // characters.
      const QString echo = QStringLiteral( "echo \"[% \"name\" %]\"" );
      QTest::newRow( "plain" ) << echo << QVariant( "Oslo" ) << "echo" << QStringList { "Oslo" };
      QTest::newRow( "spaces stay in one argument" ) << echo << QVariant( "Las Palmas de Gran Canaria" ) << "echo"
          << QStringList { "Las Palmas de Gran Canaria" };
      QTest::newRow( "quotes" ) << echo << QVariant( "it's \"here\"" ) << "echo" << QStringList { "it's \"here\"" };
      QTest::newRow( "semicolon" ) << echo << QVariant( "a; rm -rf ~" ) << "echo" << QStringList { "a; rm -rf ~" };
      QTest::newRow( "command substitution" ) << echo << QVariant( "$(touch pwned)" ) << "echo" << QStringList { "$(touch pwned)" };
      QTest::newRow( "backquotes and pipes" ) << echo << QVariant( "`id` | cat > x" ) << "echo" << QStringList { "`id` | cat > x" };
      QTest::newRow( "new line" ) << echo << QVariant( "a\nb" ) << "echo" << QStringList { "a\nb" };
      // The quoted word has to survive with nothing in it; dropping it would shift the position of
      // any argument after it.
      QTest::newRow( "empty value is an empty argument" ) << echo << QVariant( "" ) << "echo" << QStringList { "" };
      // Only spaces of the template separate arguments. The space in "a b" comes from the value,
      // so ls gets three arguments, not four.
      QTest::newRow( "unquoted placeholder is still one argument" ) << QStringLiteral( "ls -l [% name %] /tmp" )
          << QVariant( "a b" ) << "ls" << QStringList { "-l", "a b", "/tmp" };
      // Fixed text and two placeholders make up one word: "--label=", "x y", ":" and "7" join to a
      // single argument, and x follows as the next.
      QTest::newRow( "inside a word" ) << QStringLiteral( "grep --label=[% \"name\" %]:[% \"pop\" %] x" )
          << QVariant( "x y" ) << "grep" << QStringList { "--label=x y:7", "x" };
      // Covers the template's own quoting: single quotes keep text as it is, \" inside double
      // quotes gives a quote, and a backslash before a space keeps "c d" in one word.
      QTest::newRow( "quoting of the text itself" ) << QStringLiteral( "printf '%s|%s' \"a \\\"b\\\"\" c\\ d" )
          << QVariant( "n" ) << "printf" << QStringList { "%s|%s", "a \"b\"", "c d" };
      QTest::newRow( "feature id and current field" ) << QStringLiteral( "echo [% $id %] [% $currentfield %]" )
          << QVariant( "n" ) << "echo" << QStringList { "42", "7" };
      // The expression's own spaces and quotes must not split the word. upper() turns the name
      // into IT'S; $(X), and 7 * 2 adds 14 after the ampersand.
      QTest::newRow( "an expression" ) << QStringLiteral( "echo [% upper(\"name\") || ' & ' || (\"pop\" * 2) %]" )
          << QVariant( "it's; $(x)" ) << "echo" << QStringList { "IT'S; $(X) & 14" };
    }

    void commandArguments()
    {
      QFETCH( QString, action );
      QFETCH( QVariant, name );
      QFETCH( QString, program );
      QFETCH( QStringList, arguments );

      QString gotProgram;
      QStringList gotArguments;
      QString error;
      // The 1 makes "pop" the current field, which is why [% $currentfield %] gives 7 in the row
      // that uses it.
      QVERIFY2( mLayer->actions()->commandLine( action, feature( name ), 1, nullptr, gotProgram, gotArguments, &error ), qPrintable( error ) );
      QCOMPARE( gotProgram, program );
      QCOMPARE( gotArguments, arguments );
    }

    // Each text must be refused as a whole, with a message, instead of giving a command with a gap
    // in it. The causes differ: names that do not exist, text that cannot be split into a program
    // and arguments, and expressions that fail to parse or to evaluate.
    void commandErrors_data()
    {
      QTest::addColumn<QString>( "action" );
      QTest::newRow( "unknown field" ) << QStringLiteral( "echo [% \"nosuch\" %]" );
      QTest::newRow( "unknown variable" ) << QStringLiteral( "echo [% $clickx %]" );
      QTest::newRow( "open quote" ) << QStringLiteral( "echo \"[% name %]" );
      QTest::newRow( "no program" ) << QStringLiteral( "   " );
      QTest::newRow( "unknown column" ) << QStringLiteral( "echo [% nosuch + 1 %]" );
      QTest::newRow( "broken expression" ) << QStringLiteral( "echo [% upper( %]" );
      // This one parses. It fails only when evaluated, as 7 / 0, so errors from evaluation have to
      // be passed on as well.
      QTest::newRow( "failing expression" ) << QStringLiteral( "echo [% \"pop\" / 0 %]" );
    }

    void commandErrors()
    {
      QFETCH( QString, action );
      QString program;
      QStringList arguments;
      QString error;
      QVERIFY( !mLayer->actions()->commandLine( action, feature( "x" ), -1, nullptr, program, arguments, &error ) );
      QVERIFY( !error.isEmpty() );
    }

    void actionsRunWithoutShell()
    {
      // Values that a shell would run: the program gets them as file names and nothing else runs.
      const QString dir = mDir.filePath( QStringLiteral( "run" ) );
      QVERIFY( QDir().mkpath( dir ) );
      const QString oldDir = QDir::currentPath();
      // A stray "touch pwned" would create its file in the current directory. Moving into the run
      // directory puts such a file where the count below finds it.
      QVERIFY( QDir::setCurrent( dir ) );

      SkrAttributeAction actions( mLayer.get() );
      // arg() replaces %1 with the directory but leaves the placeholder marks alone, because no
      // digit follows their percent signs.
      actions.addAction( SkrAction::Generic, QStringLiteral( "touch" ), QStringLiteral( "touch \"%1/[% \"name\" %]\"" ).arg( dir ) );
      const QStringList names { QStringLiteral( "$(touch pwned)" ), QStringLiteral( "a; touch pwned2" ),
                                QStringLiteral( "`touch pwned3`" ), QStringLiteral( "it's \"quoted\" & more" ) };
      for ( const QString &name : names )
      {
        SkrFeature f = feature( name );
        QVERIFY( actions.doAction( 0, f, -1 ) );
      }
      // The programs may still be running when doAction() returns, so each file is awaited for up
      // to ten seconds. The directory is listed only after that.
      for ( const QString &name : names )
        QTRY_VERIFY2_WITH_TIMEOUT( QFile::exists( dir + QLatin1Char( '/' ) + name ), qPrintable( name ), 10000 );
      QDir::setCurrent( oldDir );
      const QStringList made = QDir( dir ).entryList( QDir::Files );
      // Four values must give exactly four files: a value split at a space or run as a command
      // would change the number.
      QCOMPARE( made.size(), names.size() );
      QVERIFY( !made.contains( QStringLiteral( "pwned" ) ) && !made.contains( QStringLiteral( "pwned2" ) ) );
    }

    void capturedOutput()
    {
      // without a message window the output goes to the log when the program ends
      QStringList messages;
      // Declared after messages and so destroyed before it. That ends the connection while the
      // list the lambda refers to still exists.
      QObject receiver;
      connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, &receiver,
               [&messages]( const QString & m ) { messages << m; } );
      // The text is split into printf and three arguments. The first %s gets "a b; c" and the
      // second the literal $(id), so the output is a b; c|$(id); a shell would have put the output
      // of id there.
      QVERIFY( SkrRunProcess::create( QStringLiteral( "printf '%s|%s' \"a b; c\" $(id)" ), true ) );
      QTRY_VERIFY_WITH_TIMEOUT( !messages.filter( QStringLiteral( "a b; c|$(id)" ) ).isEmpty(), 10000 );
      // a program that does not exist is reported, not started
      QVERIFY( !SkrRunProcess::create( QStringLiteral( "/nonexistent/program" ), QStringList(), true ) );
      QVERIFY( !SkrRunProcess::create( QStringLiteral( "echo \"open" ), false ) );
    }

    void pythonLiterals()
    {
      // each value reaches Python as a value; Python itself reads them back
      SkrAttributeAction actions( mLayer.get() );
      // The values hold both kinds of quotes, a backslash followed by n as well as a real line
      // break, text that would close a literal and go on as code, and braces. The last character
      // lies outside the Basic Multilingual Plane and takes two UTF-16 units in a QString, so
      // escaping unit by unit would not give it back.
      const QStringList names { QStringLiteral( "plain" ), QStringLiteral( "it's \"x\"" ), QStringLiteral( "a\\nb\nc" ),
                                QStringLiteral( "'); import os; os.system('touch pwned'); ('" ),
                                QStringLiteral( "{__import__('os')}" ), QStringLiteral( "Zürich ✓ 𝄞" ) };
      // Puts the name where Python reads it in different ways: bare, in a plain string, in the
      // text of an f-string, in a bytes literal and in the closing comment. In the comment a raw
      // line break would end it and turn the rest into code. Writing encoded bytes to the buffer
      // keeps the output independent of the locale.
      const QString action = QStringLiteral(
                               "import sys\n"
                               "sys.stdout.buffer.write(([% \"name\" %] + '|' + \"[% \"name\" %]\" + '|' + f'[% \"name\" %]' + '|' + "
                               "b\"[% \"name\" %]\".decode('utf-8') + '|' + repr([% \"pop\" %]) + '|' + repr([% $id %])).encode('utf-8'))  # [% \"name\" %]" );
      for ( const QString &name : names )
      {
        QString code;
        QString error;
        QVERIFY2( actions.pythonCommand( action, feature( name, 12 ), -1, nullptr, code, &error ), qPrintable( error ) );
        QProcess python;
        python.setWorkingDirectory( mDir.path() );
        python.start( QStringLiteral( "/usr/bin/python3" ), { QStringLiteral( "-c" ), code } );
        QVERIFY( python.waitForFinished( 30000 ) );
        // A syntax error or an exception in the generated code shows up here, ahead of the
        // comparison of the output.
        QCOMPARE( QString::fromUtf8( python.readAllStandardError() ), QString() );
        // For the first value this is plain|plain|plain|plain|12|42, with 12 from the "pop" passed
        // above and 42 from the feature's id.
        QCOMPARE( QString::fromUtf8( python.readAllStandardOutput() ),
                  QStringList( { name, name, name, name, QStringLiteral( "12" ), QStringLiteral( "42" ) } ).join( '|' ) );
      }
      QVERIFY( !QFile::exists( mDir.filePath( QStringLiteral( "pwned" ) ) ) );

      QCOMPARE( SkrAttributeAction::pythonLiteral( QVariant() ), QStringLiteral( "None" ) );
      QCOMPARE( SkrAttributeAction::pythonLiteral( 2.5 ), QStringLiteral( "2.5" ) );
      // The fraction has to stay, or Python would read an int instead of a float.
      QCOMPARE( SkrAttributeAction::pythonLiteral( 3.0 ), QStringLiteral( "3.0" ) );
      QCOMPARE( SkrAttributeAction::pythonLiteral( true ), QStringLiteral( "True" ) );
    }

    // A replacement field of an f-string is code: a value placed there goes in as an
    // expression that gives the value (or is refused), never as code. Python runs each
    // command; nothing may create "pwned".
    void pythonFStringFields_data()
    {
      QTest::addColumn<QString>( "action" );
      QTest::addColumn<QVariant>( "name" );
      QTest::addColumn<QString>( "output" ); // a null text: the placeholder is refused

      // letters, digits, dots, commas, brackets and "+" need no escape: as code this makes the file
      const QString code = QStringLiteral( "open(chr(112)+chr(119)+chr(110)+chr(101)+chr(100),chr(119))" );
      QTest::newRow( "text in braces stays text" ) << "print(f\"{[% \"name\" %]}\")" << QVariant( code ) << code;
      // The !r after the placeholder must still apply: Python then prints the repr, which adds the
      // single quotes expected around the text.
      QTest::newRow( "text in braces, single quotes" ) << "print(f'{[% \"name\" %]!r}')" << QVariant( code ) << "'" + code + "'";
      QTest::newRow( "text in braces, triple quotes" ) << "print(f\"\"\"{[% \"name\" %]}\"\"\")" << QVariant( code ) << code;
      // The format after the placeholder stays in force: 12 has two digits and is padded with
      // three spaces to a width of five.
      QTest::newRow( "number with a format" ) << "print(f\"{[% \"name\" %]:>5}\")" << QVariant( 12 ) << "   12";
      // Python has no literal for NaN, and a bare nan would be an undefined name, so an expression
      // that yields the value has to go in.
      QTest::newRow( "NaN in braces" ) << "print(f'{[% \"name\" %]}')" << QVariant( std::nan( "" ) ) << "nan";
      QTest::newRow( "null in braces" ) << "print(f'{[% \"name\" %]}')" << QVariant() << "None";
      // Doubled braces are literal text in an f-string, so the placeholder is not in a field here.
      // The output is one brace, the value {x}' unchanged, and the closing brace.
      QTest::newRow( "doubled braces are text" ) << "print(f'{{[% \"name\" %]}}')" << QVariant( "{x}'" ) << "{{x}'}";
      // Once the field {1} is closed the scan must be back in text, or the value would be treated
      // as an expression.
      QTest::newRow( "after a field, text again" ) << "print(f'{1}[% \"name\" %]')" << QVariant( code ) << "1" + code;
      QTest::newRow( "quote in braces" ) << "print(f'{[% \"name\" %]}')" << QVariant( "x\") or exec(chr(49)) or (\"" ) << "x\") or exec(chr(49)) or (\"";
      // Older Python releases reject a backslash inside a replacement field, so the \x escapes
      // used in ordinary strings cannot be relied on there.
      QTest::newRow( "backslash in braces" ) << "print(f'{[% \"name\" %]}')" << QVariant( "a\\x" ) << "a\\x";
      QTest::newRow( "brace in braces" ) << "print(f'{[% \"name\" %]}')" << QVariant( "{1}" ) << "{1}";
      QTest::newRow( "newline and more in braces" ) << "print(f'{[% \"name\" %]}')" << QVariant( "a\nb ✓ 𝄞" ) << "a\nb ✓ 𝄞";
      QTest::newRow( "empty text in braces" ) << "print(f'<{[% \"name\" %]}>')" << QVariant( "" ) << "<>";
      QTest::newRow( "one character in braces" ) << "print(f'<{[% \"name\" %]}>')" << QVariant( "x" ) << "<x>";
      // The placeholder stands in a string literal that is itself inside a replacement field. The
      // null output says that pythonCommand() has to refuse it.
      QTest::newRow( "string within braces" ) << "print(f\"{ {'a': 1}.get('[% \"name\" %]') }\")" << QVariant( "+" + code + "+" ) << QString();
    }

    void pythonFStringFields()
    {
      QFETCH( QString, action );
      QFETCH( QVariant, name );
      QFETCH( QString, output );
      SkrAttributeAction actions( mLayer.get() );
      QString code;
      QString error;
      const bool ok = actions.pythonCommand( action, feature( name, 12 ), -1, nullptr, code, &error );
      if ( output.isNull() )
      {
        QVERIFY2( !ok, qPrintable( code ) );
        QVERIFY( !error.isEmpty() );
        return;
      }
      QVERIFY2( ok, qPrintable( error ) );
      QProcess python;
      python.setWorkingDirectory( mDir.path() );
      python.start( QStringLiteral( "/usr/bin/python3" ), { QStringLiteral( "-c" ), code } );
      QVERIFY( python.waitForFinished( 30000 ) );
      QCOMPARE( QString::fromUtf8( python.readAllStandardError() ), QString() );
      QString printed = QString::fromUtf8( python.readAllStandardOutput() );
      // print() adds one line break of its own. Just that one is cut, so line breaks belonging to
      // the value still count in the comparison.
      if ( printed.endsWith( QLatin1Char( '\n' ) ) )
        printed.chop( 1 );
      QCOMPARE( printed, output );
      QVERIFY( !QFile::exists( mDir.filePath( QStringLiteral( "pwned" ) ) ) );
    }

    void pythonRefusesRawStrings()
    {
      SkrAttributeAction actions( mLayer.get() );
      QString code;
      QString error;
      // In a raw string \x78 would stay four characters instead of becoming x, so an escaped value
      // cannot be placed there.
      QVERIFY( !actions.pythonCommand( QStringLiteral( "print(r'[% name %]')" ), feature( "x" ), -1, nullptr, code, &error ) );
      QVERIFY( !error.isEmpty() );
      // a keyword before a quote is no string prefix
      QVERIFY( actions.pythonCommand( QStringLiteral( "x = 1 or'[% name %]'" ), feature( "x" ), -1, nullptr, code, &error ) );
      // The character x is 0x78. The quotes come from the action's text, so the value adds only
      // its escape between them.
      QCOMPARE( code, QStringLiteral( "x = 1 or'\\x78'" ) );
    }

    void pythonRunner()
    {
      SkrAttributeAction actions( mLayer.get() );
      actions.addAction( SkrAction::GenericPython, QStringLiteral( "show" ), QStringLiteral( "show([% \"name\" %])" ) );
      SkrFeature f = feature( "it's" );

      // without Python the action says so and runs nothing
      QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      QVERIFY( !actions.doAction( 0, f, -1 ) );
      // Waits for the message instead of expecting it at once, and the first one logged has to be
      // the one about Python.
      QTRY_VERIFY( !log.isEmpty() );
      QVERIFY( log.first().at( 0 ).toString().contains( QStringLiteral( "Python is not available" ) ) );

      SkrPythonRunner::setInstance( new RecordingRunner );
      QVERIFY( actions.doAction( 0, f, -1 ) );
      // The characters of it's are 69, 74, 27 and 73 in hexadecimal. With every character escaped,
      // the quote in the value cannot end the literal.
      QCOMPARE( RecordingRunner::sCommands, QStringList( QStringLiteral( "show('\\x69\\x74\\x27\\x73')" ) ) );

      // the attribute-map form hands the statements to the caller's function
      actions.doAction( 0, f.attributeMap(), 0, keepPython );
      QCOMPARE( sExecutedPython, QStringList( QStringLiteral( "show('\\x69\\x74\\x27\\x73')" ) ) );
    }

    void openActions()
    {
      UrlCatcher catcher;
      QDesktopServices::setUrlHandler( QStringLiteral( "https" ), &catcher, "open" );
      QDesktopServices::setUrlHandler( QStringLiteral( "file" ), &catcher, "open" );

      SkrAttributeAction actions( mLayer.get() );
      actions.addAction( SkrAction::OpenUrl, QStringLiteral( "search" ), QStringLiteral( "https://search.example.org/?q=[% \"name\" %]" ) );
      // Without a scheme the text is taken as a file path, so this action reaches the catcher
      // through the "file" handler.
      actions.addAction( SkrAction::OpenUrl, QStringLiteral( "file" ), QStringLiteral( "/data/[% \"name\" %].pdf" ) );
      SkrFeature f = feature( "a&b c#d" );
      QVERIFY( actions.doAction( 0, f, -1 ) );
      QVERIFY( actions.doAction( 1, f, -1 ) );
      QDesktopServices::unsetUrlHandler( QStringLiteral( "https" ) );
      QDesktopServices::unsetUrlHandler( QStringLiteral( "file" ) );

      QCOMPARE( catcher.urls.size(), 2 );
      // the value stays one query value: no new parameter, no fragment
      QCOMPARE( catcher.urls.at( 0 ).query( QUrl::FullyDecoded ), QStringLiteral( "q=a&b c#d" ) );
      QVERIFY( !catcher.urls.at( 0 ).hasFragment() );
      // In the encoded form & is %26, the space %20 and # is %23, which is what keeps them inside
      // the single parameter q.
      QCOMPARE( catcher.urls.at( 0 ).query( QUrl::FullyEncoded ), QStringLiteral( "q=a%26b%20c%23d" ) );
      QCOMPARE( catcher.urls.at( 1 ).toLocalFile(), QStringLiteral( "/data/a&b c#d.pdf" ) );
    }

    // what the desktop is handed: an address when the expanded text begins with a scheme,
    // values encoded as their place in it needs; else a file path as it stands
    void openTargets_data()
    {
      QTest::addColumn<QString>( "action" );
      QTest::addColumn<QString>( "value" );
      QTest::addColumn<QString>( "url" );
      QTest::addColumn<QString>( "localFile" );

      const QString spaced = QStringLiteral( "/data/a b/it's \"x\" 100% #1?.pdf" );
      // When the value supplies the whole address, its ?, & and = keep their meaning. Only what an
      // address cannot hold is encoded: the space as %20 and ü as its UTF-8 bytes C3 BC.
      QTest::newRow( "value is a web address" ) << QStringLiteral( "[% \"name\" %]" ) << QStringLiteral( "https://example.org/a b?x=1&y=\u00fc" )
                                                << QStringLiteral( "https://example.org/a%20b?x=1&y=%C3%BC" ) << QString();
      QTest::newRow( "value is an address, more after it" ) << QStringLiteral( "[% \"name\" %]&n=[% \"pop\" %]" )
          << QStringLiteral( "https://example.org/?q=a" ) << QStringLiteral( "https://example.org/?q=a&n=7" ) << QString();
      QTest::newRow( "file scheme before a path" ) << QStringLiteral( "file://[% \"name\" %]" ) << spaced
          << QStringLiteral( "file:///data/a%20b/it's%20%22x%22%20100%25%20%231%3F.pdf" ) << spaced;
      QTest::newRow( "plain path" ) << QStringLiteral( "[% \"name\" %]" ) << spaced
                                    << QStringLiteral( "file:///data/a%20b/it's%20%22x%22%20100%25%20%231%3F.pdf" ) << spaced;
      QTest::newRow( "path around the value" ) << QStringLiteral( "/data/[% \"name\" %].pdf" ) << QStringLiteral( "a&b c#d" )
          << QStringLiteral( "file:///data/a&b%20c%23d.pdf" )
          << QStringLiteral( "/data/a&b c#d.pdf" );
      // Inside a query value the characters &, =, + and # would change the query, so they become
      // %26, %3D, %2B and %23.
      QTest::newRow( "web search" ) << QStringLiteral( "https://search.example.org/?q=[% \"name\" %]" ) << QStringLiteral( "a&b=c+d #e \u00fc" )
                                    << QStringLiteral( "https://search.example.org/?q=a%26b%3Dc%2Bd%20%23e%20%C3%BC" ) << QString();
      // In the path part the slash and colon may stay as they are, while ? and # are encoded
      // because they would end the path.
      QTest::newRow( "value in an address's path" ) << QStringLiteral( "https://example.org/maps/[% \"name\" %]" ) << QStringLiteral( "a b?c#d/e:f" )
          << QStringLiteral( "https://example.org/maps/a%20b%3Fc%23d/e:f" ) << QString();
    }

    void openTargets()
    {
      QFETCH( QString, action );
      QFETCH( QString, value );
      QFETCH( QString, url );
      QFETCH( QString, localFile );

      UrlCatcher catcher;
      QDesktopServices::setUrlHandler( QStringLiteral( "https" ), &catcher, "open" );
      QDesktopServices::setUrlHandler( QStringLiteral( "file" ), &catcher, "open" );
      SkrAttributeAction actions( mLayer.get() );
      actions.addAction( SkrAction::OpenUrl, QStringLiteral( "open" ), action );
      SkrFeature f = feature( value );
      const bool opened = actions.doAction( 0, f, -1 );
      // The handlers refer to the local catcher. They are removed before the checks, since a
      // failing check returns from the function at once; the result of doAction() is kept in a
      // variable for the same reason.
      QDesktopServices::unsetUrlHandler( QStringLiteral( "https" ) );
      QDesktopServices::unsetUrlHandler( QStringLiteral( "file" ) );

      QVERIFY( opened );
      QCOMPARE( catcher.urls.size(), 1 );
      // Compared in encoded form, because decoding would hide the difference between a & in a
      // value and one that separates parameters.
      QCOMPARE( catcher.urls.first().toString( QUrl::FullyEncoded ), url );
      if ( !localFile.isEmpty() )
        QCOMPARE( catcher.urls.first().toLocalFile(), localFile );
    }

    void runableAndBadIndex()
    {
      SkrAttributeAction actions( mLayer.get() );
      actions.addAction( SkrAction::Windows, QStringLiteral( "win" ), QStringLiteral( "notepad.exe" ) );
      actions.addAction( SkrAction::Unix, QStringLiteral( "unix" ), QStringLiteral( "true" ) );
      // The expected answers assume a Unix system, where the action of type Windows must not run.
      QVERIFY( !actions.at( 0 ).runable() );
      QVERIFY( actions.at( 1 ).runable() );
      SkrFeature f = feature( "x" );
      // Index 0 exists but is not runable, and index 5 lies beyond the two actions; both must give
      // false.
      QVERIFY( !actions.doAction( 0, f, -1 ) );
      QVERIFY( !actions.doAction( 5, f, -1 ) );
      QVERIFY( actions.doAction( 1, f, -1 ) );
    }

    // expandAction() gives Python code, values as literals, as a Python action runs them
    void expandAsPython()
    {
      SkrFeature f = feature( "Oslo" );
      QMap<QString, QVariant> variables { { QStringLiteral( "$clickx" ), 1.5 } };
      // A bare placeholder brings its own quotes, while one already inside quotes adds only the
      // escapes, so both read '\x4f\x73\x6c\x6f', which is Oslo. The unknown $nosuch is left as
      // written here, whereas commandLine() fails on an unknown variable.
      QCOMPARE( mLayer->actions()->expandAction( QStringLiteral( "[% \"name\" %] at [% $clickx %], '[% \"name\" %]' [% $nosuch %] 100%" ), f, &variables ),
                QStringLiteral( "'\\x4f\\x73\\x6c\\x6f' at 1.5, '\\x4f\\x73\\x6c\\x6f' [% $nosuch %] 100%" ) );
      // Index 0 makes "name" the current field. The number 7 goes in without quotes.
      QCOMPARE( mLayer->actions()->expandAction( QStringLiteral( "[% $currentfield %]/[% pop %]" ), f.attributeMap(), 0 ),
                QStringLiteral( "'\\x4f\\x73\\x6c\\x6f'/7" ) );
      // where no literal can stand, nothing comes back
      QCOMPARE( mLayer->actions()->expandAction( QStringLiteral( "print(r'[% pop %]')" ), f.attributeMap(), 0 ), QString() );
    }

    void storedWithTheStyle()
    {
      SkrAttributeAction *actions = mLayer->actions();
      // The list belongs to the shared layer, so it is emptied first to make the indexes and the
      // size of 3 below hold.
      actions->clearActions();
      actions->addAction( SkrAction::Generic, QStringLiteral( "echo" ), QStringLiteral( "echo \"[% \"name\" %]\"" ), true );
      // The name needs escaping in XML, and the code holds both a backslash followed by n and a
      // real line break; all of it has to come back unchanged.
      actions->addAction( SkrAction::GenericPython, QStringLiteral( "py <&>" ), QStringLiteral( "print('a\\nb')\nprint(2)" ) );
      actions->addAction( SkrAction::OpenUrl, QStringLiteral( "open" ), QStringLiteral( "[% \"name\" %]" ) );
      actions->setDefaultAction( 1 );

      const QString style = mDir.filePath( QStringLiteral( "towns.sml" ) );
      bool ok = false;
      mLayer->saveNamedStyle( style, ok );
      QVERIFY( ok );

      SkrVectorLayer other( QStringLiteral( "Point?crs=epsg:4326&field=name:string(40)&field=pop:integer" ),
                            QStringLiteral( "other" ), QStringLiteral( "memory" ), false );
      other.loadNamedStyle( style, ok );
      QVERIFY( ok );
      SkrAttributeAction *read = other.actions();
      QCOMPARE( read->size(), 3 );
      QCOMPARE( read->defaultAction(), 1 );
      for ( int i = 0; i < 3; ++i )
      {
        QCOMPARE( read->at( i ).type(), actions->at( i ).type() );
        QCOMPARE( read->at( i ).name(), actions->at( i ).name() );
        QCOMPARE( read->at( i ).action(), actions->at( i ).action() );
        QCOMPARE( read->at( i ).capture(), actions->at( i ).capture() );
      }

      // a style without actions keeps the list; a broken element is read as far as it goes
      QDomDocument doc;
      QDomElement root = doc.createElement( QStringLiteral( "maplayer" ) );
      doc.appendChild( root );
      QVERIFY( read->readXML( root ) );
      QCOMPARE( read->size(), 3 );
      QDomElement list = doc.createElement( QStringLiteral( "attributeactions" ) );
      // The list will hold one action, so 9 points past its end, and the default read back is
      // expected to be -1, meaning none.
      list.setAttribute( QStringLiteral( "default" ), QStringLiteral( "9" ) );
      QDomElement bad = doc.createElement( QStringLiteral( "actionsetting" ) );
      // No action type has the number 77; the entry is still kept and read as Generic.
      bad.setAttribute( QStringLiteral( "type" ), QStringLiteral( "77" ) );
      bad.setAttribute( QStringLiteral( "name" ), QStringLiteral( "odd" ) );
      list.appendChild( bad );
      root.appendChild( list );
      QVERIFY( read->readXML( root ) );
      // An element that is present replaces the list: the three earlier actions are gone and only
      // "odd" remains.
      QCOMPARE( read->size(), 1 );
      QCOMPARE( read->at( 0 ).type(), SkrAction::Generic );
      QCOMPARE( read->defaultAction(), -1 );
    }
};

SKERRY_TEST_MAIN( TestSkrAttributeAction )
#include "testskrattributeaction.moc"
