/*
 * Checks the application-wide shortcuts manager, both directly and through the dialog that edits
 * it, with synthetic key events, real settings and files on disk. A test builds actions, registers
 * them with the manager, then changes shortcuts by call, captured keys, buttons or an imported
 * file, and compares the action, the dialog's tree and the stored setting. The manager and the
 * settings outlive a single test, so init() empties the stored shortcuts and deletes the
 * helper-made actions before each one. Dialog tests register their actions first, select a row
 * next and only then press a button, because the buttons work on the current row.
 */
#include "skrtestutils.h"

#include "skrconfigureshortcutsdialog.h"
#include "skrshortcutsmanager.h"

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTreeWidget>

#include <memory>

// The shortcuts store and the shortcut dialog: keys by object name (an older key by text is
// read once), a cleared shortcut stays cleared, capturing takes the modifiers held at the key
// press, keys that type need a modifier, conflicts ask and an action is no conflict with
// itself, and the exchange file.
class TestSkrShortcuts : public QObject
{
    Q_OBJECT

  private:
    // Parent of the actions made by newAction(). Tests may delete such an action early, since a
    // QObject removes itself from its parent; init() deletes whatever is left.
    QObject mOwner;

    // Builds an action without registering it, so a test can put settings in place first and pass
    // a default to trackAction() that differs from the action's own shortcut. The object name
    // matters because it becomes the settings key.
    QAction *newAction( const QString &name, const QString &text, const QString &shortcut = QString() )
    {
      QAction *action = new QAction( text, &mOwner );
      action->setObjectName( name );
      action->setShortcut( QKeySequence( shortcut ) );
      return action;
    }

    // The one shared instance: actions registered in one test stay known to it until they are
    // deleted.
    static SkrShortcutsManager *manager() { return SkrShortcutsManager::globalManager(); }

    // Makes the row whose first column is exactly this text the current one. A failing QCOMPARE
    // returns from this helper only, so the calling test runs on with the failure recorded and the
    // old current row.
    static void select( SkrConfigureShortcutsDialog &dialog, const QString &text )
    {
      QTreeWidget *tree = dialog.findChild<QTreeWidget *>( "treeActions" );
      const QList<QTreeWidgetItem *> items = tree->findItems( text, Qt::MatchExactly, 0 );
      QCOMPARE( items.size(), 1 );
      tree->setCurrentItem( items.first() );
    }

    // Reads the second column of the row. A missing row gives "?", which keeps it apart from a row
    // whose shortcut is empty.
    static QString shownShortcut( SkrConfigureShortcutsDialog &dialog, const QString &text )
    {
      QTreeWidget *tree = dialog.findChild<QTreeWidget *>( "treeActions" );
      const QList<QTreeWidgetItem *> items = tree->findItems( text, Qt::MatchExactly, 0 );
      return items.isEmpty() ? QStringLiteral( "?" ) : items.first()->text( 1 );
    }

    // Turns a name from the event lists into a Qt key code. Names in the table are looked up
    // directly; others are parsed as a one-key sequence, so "N" gives Qt::Key_N. The table must be
    // asked first, as modifiers are no complete sequence of their own.
    static int keyOf( const QString &name )
    {
      static const QHash<QString, int> special
      {
        { "Shift", Qt::Key_Shift }, { "Control", Qt::Key_Control }, { "Alt", Qt::Key_Alt }, { "Meta", Qt::Key_Meta },
        { "Escape", Qt::Key_Escape }, { "F5", Qt::Key_F5 }, { "Tab", Qt::Key_Tab }, { "Space", Qt::Key_Space },
      };
      return special.contains( name ) ? special.value( name ) : QKeySequence( name )[0];
    }

    //! Sends "p:Key" / "r:Key" events, with the modifier state a keyboard would report.
    static void play( QWidget *target, const QStringList &events )
    {
      // Starts empty on each call, so a modifier left pressed at the end of one event list does
      // not leak into the next.
      Qt::KeyboardModifiers held;
      const QHash<int, Qt::KeyboardModifier> flags
      {
        { Qt::Key_Shift, Qt::ShiftModifier }, { Qt::Key_Control, Qt::ControlModifier },
        { Qt::Key_Alt, Qt::AltModifier }, { Qt::Key_Meta, Qt::MetaModifier },
      };
      for ( const QString &event : events )
      {
        const bool press = event.startsWith( "p:" );
        const int key = keyOf( event.mid( 2 ) );
        // The state is updated before the event is built: pressing Control already reports Ctrl,
        // releasing it no longer does. With p:Control, p:N, r:Control, r:N, the press of N carries
        // Ctrl and its release carries nothing.
        if ( flags.contains( key ) )
        {
          if ( press )
            held |= flags.value( key );
          else
            held &= ~flags.value( key );
        }
        // Codes below Qt::Key_Escape are character codes, so they can serve as the typed text:
        // Key_N gives "n". Shift does not change the case here. With Ctrl or Alt held, or for keys
        // such as F5, the text is empty.
        const QString text = key < Qt::Key_Escape && !( held & ( Qt::ControlModifier | Qt::AltModifier ) )
                             ? QString( QChar( key ) ).toLower() : QString();
        QKeyEvent keyEvent( press ? QEvent::KeyPress : QEvent::KeyRelease, key, held, text );
        // Delivery is synchronous, so a message box opened by the key press or release runs inside
        // this call. The SkrModalCloser that answers it must therefore exist before play() is
        // called.
        QApplication::sendEvent( target, &keyEvent );
      }
    }

  private slots:
    // Qt Test calls this before every test function and before every data row, so each row of
    // capture() also begins with no stored shortcuts.
    void init()
    {
      // Removes the whole group with all keys beneath it, whether they were stored by object name
      // or by text.
      QSettings().remove( "shortcuts" );
      // Deleting the actions also takes them out of the manager, which storeKeysByObjectName()
      // checks. Leftovers would otherwise turn up as extra rows in the dialog or as conflicts.
      qDeleteAll( mOwner.findChildren<QAction *>() );
    }

    void storeKeysByObjectName()
    {
      // an older setting keyed by the text is read once and moved to the object name
      QSettings().setValue( "/shortcuts/Zoom Things", "Ctrl+9" );
      // Three different shortcuts are in play: the stored Ctrl+9, and Ctrl+1 as both the action's
      // own and the default. The stored key has no "&" although the action's text has one, so the
      // lookup must strip it.
      QAction *action = newAction( "mActionZoomThings", "&Zoom Things", "Ctrl+1" );
      QVERIFY( manager()->trackAction( action, "Ctrl+1" ) );
      QCOMPARE( action->shortcut(), QKeySequence( "Ctrl+9" ) );
      QSettings settings;
      QCOMPARE( settings.value( "/shortcuts/mActionZoomThings" ).toString(), QStringLiteral( "Ctrl+9" ) );
      // The old key must be gone after the move; otherwise two entries would hold a choice for the
      // same action.
      QVERIFY( !settings.contains( "/shortcuts/Zoom Things" ) );

      // found by object name and by text without "&"
      QCOMPARE( manager()->findActionByName( "mActionZoomThings" ), action );
      QCOMPARE( manager()->findActionByText( "Zoom Things" ), action );
      // The lookup by name also accepts the plain text, which is what lets older exchange files,
      // keyed by text, find their actions.
      QCOMPARE( manager()->findActionByName( "Zoom Things" ), action );
      QCOMPARE( manager()->defaultShortcutOf( action ), QStringLiteral( "Ctrl+1" ) );

      // registering again keeps one entry, with the later default
      manager()->trackAction( action, "Ctrl+2" );
      // A second entry would list the action twice, so registering again has to update the
      // existing one.
      QCOMPARE( manager()->trackedActions().count( action ), 1 );
      QCOMPARE( manager()->defaultShortcutOf( action ), QStringLiteral( "Ctrl+2" ) );

      // a deleted action leaves the store; its stored shortcut stays
      delete action;
      // Asks for the name only after the delete, so the manager must have dropped its pointer by
      // itself; nothing here unregisters the action.
      QVERIFY( !manager()->findActionByName( "mActionZoomThings" ) );
      QVERIFY( settings.contains( "/shortcuts/mActionZoomThings" ) );
    }

    void clearedShortcutStaysCleared()
    {
      QAction *action = newAction( "mActionQuitSomething", "Quit Something", "Ctrl+Q" );
      manager()->trackAction( action, "Ctrl+Q" );
      QCOMPARE( action->shortcut(), QKeySequence( "Ctrl+Q" ) );
      // An empty string is stored as a choice of its own, not treated as a missing entry. The
      // second half of this test depends on that difference.
      manager()->applyAndStoreShortcut( action, QString() );
      QVERIFY( action->shortcut().isEmpty() );
      // Stands for the end of the session: the action goes, its setting remains, and the object
      // name is free for the next action.
      delete action;

      // the next session's action comes with its default from the form: the user's choice wins
      QAction *again = newAction( "mActionQuitSomething", "Quit Something", "Ctrl+Q" );
      manager()->trackAction( again, "Ctrl+Q" );
      QVERIFY( again->shortcut().isEmpty() );

      // without a stored choice, the default applies; an empty default keeps the action's own
      QAction *fresh = newAction( "mActionFresh", "Fresh", "Ctrl+R" );
      // With no stored value and an empty default there is nothing to apply, so Ctrl+R must
      // survive. Applying the empty default would wipe a shortcut set in a form.
      manager()->trackAction( fresh, QString() );
      QCOMPARE( fresh->shortcut(), QKeySequence( "Ctrl+R" ) );
      QAction *withDefault = newAction( "mActionWithDefault", "With default" );
      manager()->trackAction( withDefault, "F7" );
      QCOMPARE( withDefault->shortcut(), QKeySequence( "F7" ) );
      // At this point an action without a shortcut is registered, yet looking up the empty
      // sequence must not return it. Otherwise all actions without shortcuts would conflict with
      // one another.
      QVERIFY( !manager()->findActionByShortcut( QKeySequence() ) );
    }

    void trackChildActionsOnlyDirectChildren()
    {
      QObject parent;
      QAction *direct = new QAction( "Direct", &parent );
      direct->setObjectName( "mActionDirect" );
      direct->setShortcut( QKeySequence( "Ctrl+Shift+D" ) );
      // Declared after its parent and so destroyed before it, which detaches it in time. In the
      // opposite order the parent would try to delete an object on the stack.
      QObject middle( &parent );
      QAction *nested = new QAction( "Nested", &middle );
      // No default is passed here, so the manager takes the action's present shortcut,
      // Ctrl+Shift+D, as its default.
      manager()->trackChildActions( &parent );
      QVERIFY( manager()->trackedActions().contains( direct ) );
      QVERIFY( !manager()->trackedActions().contains( nested ) );
      // Compared as key sequences rather than as text, so the spelling and order of the modifiers
      // in the stored default do not matter.
      QCOMPARE( QKeySequence( manager()->defaultShortcutOf( direct ) ), QKeySequence( "Ctrl+Shift+D" ) );
    }

    // Each row is a list of events and the result expected from it. The rows fix that the last
    // non-modifier key pressed counts, together with the modifiers still held when it is released:
    // p:N, p:Alt, r:N gives Alt+N, while letting Control go before N leaves a bare N. Keys without
    // a modifier are accepted, letters and Space included.
    void capture_data()
    {
      QTest::addColumn<QStringList>( "events" );
      QTest::addColumn<QString>( "shortcut" ); // empty: unchanged
      QTest::addColumn<bool>( "stillCapturing" );
      QTest::newRow( "ctrl+n" ) << QStringList { "p:Control", "p:N", "r:N", "r:Control" } << "Ctrl+N" << false;
      QTest::newRow( "modifier let go first" ) << QStringList { "p:Control", "p:N", "r:Control", "r:N" } << "N" << false;
      QTest::newRow( "three keys" ) << QStringList { "p:Shift", "p:Control", "p:F5", "r:F5" } << "Ctrl+Shift+F5" << false;
      QTest::newRow( "function key alone" ) << QStringList { "p:F5", "r:F5" } << "F5" << false;
      // N is still down when M is pressed; the later key replaces it, and the release of M
      // completes the capture as Alt+M.
      QTest::newRow( "last key counts" ) << QStringList { "p:Alt", "p:N", "p:M", "r:M" } << "Alt+M" << false;
      QTest::newRow( "ctrl+tab" ) << QStringList { "p:Control", "p:Tab", "r:Tab" } << "Ctrl+Tab" << false;
      QTest::newRow( "letter alone" ) << QStringList { "p:N", "r:N" } << "N" << false;
      QTest::newRow( "shift+letter" ) << QStringList { "p:Shift", "p:A", "r:A" } << "Shift+A" << false;
      QTest::newRow( "space alone" ) << QStringList { "p:Space", "r:Space" } << "Space" << false;
      QTest::newRow( "modifier added before the release" ) << QStringList { "p:N", "p:Alt", "r:N" } << "Alt+N" << false;
      // Escape ends the capture and keeps the old shortcut, so Escape itself cannot be captured
      // alone.
      QTest::newRow( "escape" ) << QStringList { "p:Escape", "r:Escape" } << "" << false;
      // Releasing a modifier does not complete anything: the dialog keeps waiting for a real key.
      QTest::newRow( "modifiers only" ) << QStringList { "p:Control", "r:Control" } << "" << true;
    }

    // Runs one row of capture_data() against an action holding Ctrl+T, and checks that the action,
    // the tree and the settings agree afterwards.
    void capture()
    {
      QFETCH( QStringList, events );
      QFETCH( QString, shortcut );
      QFETCH( bool, stillCapturing );
      QAction *action = newAction( "mActionTarget", "Target", "Ctrl+T" );
      manager()->trackAction( action, "Ctrl+T" );

      SkrConfigureShortcutsDialog dialog;
      select( dialog, "Target" );
      dialog.findChild<QPushButton *>( "btnChangeShortcut" )->click();
      QVERIFY( dialog.isGettingShortcut() );
      // Armed although no question is expected: a stray message box is closed instead of blocking
      // the run, and the count of 0 below then reports it.
      SkrModalCloser closer( QMessageBox::Yes );
      play( &dialog, events );
      QCOMPARE( closer.count(), 0 );
      // An empty column means the capture changed nothing, so the action must still have its
      // starting Ctrl+T.
      const QKeySequence expected( shortcut.isEmpty() ? QStringLiteral( "Ctrl+T" ) : shortcut );
      QCOMPARE( action->shortcut(), expected );
      QCOMPARE( dialog.isGettingShortcut(), stillCapturing );
      // Portable text uses the same spelling on every platform and in every language, so the
      // comparison does not depend on the machine.
      QCOMPARE( shownShortcut( dialog, "Target" ), expected.toString( QKeySequence::PortableText ) );
      // An abandoned capture must leave no entry at all. Registering with a default writes none
      // either, so a key found here could only come from the capture.
      if ( !shortcut.isEmpty() )
        QCOMPARE( QSettings().value( "/shortcuts/mActionTarget" ).toString(), expected.toString( QKeySequence::PortableText ) );
      else
        QVERIFY( !QSettings().contains( "/shortcuts/mActionTarget" ) );
    }

    // The dialog opens with both columns whole beside its scroll bar, also when a smaller
    // size of an earlier session was kept, and its buttons show their texts whole.
    void opensWithColumnsWhole()
    {
      // Sixty rows are meant to overflow the tree, so that the vertical scroll bar takes its share
      // of the width. The key number is i % 12 + 1: i = 11 gives F12 and i = 12 starts again at
      // F1, so five actions share each shortcut.
      for ( int i = 0; i < 60; ++i )
        manager()->trackAction( newAction( QStringLiteral( "mAction%1" ).arg( i ), QStringLiteral( "Save Selection as Vector File number %1..." ).arg( i ), QStringLiteral( "Ctrl+Shift+Alt+F%1" ).arg( i % 12 + 1 ) ),
                                QStringLiteral( "Ctrl+Shift+Alt+F%1" ).arg( i % 12 + 1 ) );
      // the size the dialog had in the form, kept by an earlier session
      {
        // The inner block destroys this dialog before the rounds begin, as the end of a session
        // would.
        SkrConfigureShortcutsDialog dialog;
        dialog.resize( 385, 304 );
      }
      // The first round follows the small dialog above, the second follows the dialog of the first
      // round, so the size must be right after either.
      for ( int round = 0; round < 2; ++round )
      {
        SkrConfigureShortcutsDialog dialog;
        dialog.show();
        QVERIFY( QTest::qWaitForWindowExposed( &dialog ) );
        // the current action's default names its keys on a button
        select( dialog, QStringLiteral( "Save Selection as Vector File number 1..." ) );
        // Lets the event loop handle the layout that follows the new button text; measuring at
        // once could see the old widths.
        QTest::qWait( 20 );
        QTreeWidget *tree = dialog.findChild<QTreeWidget *>( "treeActions" );
        QHeaderView *header = tree->header();
        // Seen through the base class because QTreeView redeclares sizeHintForColumn() as
        // protected, while it is public in QAbstractItemView.
        const QAbstractItemView *view = tree;
        // Built once as the message for the checks below, so that a failure shows all the widths
        // together.
        const QString sizes = QStringLiteral( "dialog %1x%2, viewport %3, columns %4+%5, wanted %6+%7" )
                              .arg( dialog.width() ).arg( dialog.height() ).arg( tree->viewport()->width() )
                              .arg( header->sectionSize( 0 ) ).arg( header->sectionSize( 1 ) )
                              .arg( view->sizeHintForColumn( 0 ) ).arg( view->sizeHintForColumn( 1 ) );
        for ( int c = 0; c < 2; ++c )
        {
          // A column has to be wide enough for its cells and, in the next check, for its header
          // label; either one can be the wider.
          QVERIFY2( header->sectionSize( c ) >= view->sizeHintForColumn( c ), qPrintable( sizes ) );
          QVERIFY2( header->sectionSize( c ) >= header->sectionSizeHint( c ), qPrintable( sizes ) );
        }
        // The header's length is the sum of its columns. The viewport excludes the vertical scroll
        // bar, so this proves that both columns fit beside it.
        QVERIFY2( header->length() <= tree->viewport()->width(), qPrintable( sizes ) );
        QVERIFY2( !tree->horizontalScrollBar()->isVisible(), qPrintable( sizes ) );
        for ( QPushButton *button : dialog.findChildren<QPushButton *>() )
        {
          // Hidden buttons are not laid out, so their width says nothing.
          if ( button->isVisible() )
            QVERIFY2( button->width() >= button->sizeHint().width(), qPrintable( QStringLiteral( "%1: %2 < %3; %4; minimum %5" ).arg( button->text() ).arg( button->width() ).arg( button->sizeHint().width() ).arg( sizes ).arg( dialog.minimumSizeHint().width() ) ) );
        }
        // some twenty rows
        QVERIFY2( tree->viewport()->height() >= 15 * view->sizeHintForRow( 0 ), qPrintable( sizes ) );
      }
    }

    // Runs through the answers to a conflict in sequence on one dialog; each block builds on the
    // shortcuts the previous one left.
    void conflicts()
    {
      QAction *target = newAction( "mActionTarget", "Target", "Ctrl+J" );
      QAction *other = newAction( "mActionOther", "Other", "Ctrl+K" );
      manager()->trackAction( target, "Ctrl+J" );
      manager()->trackAction( other, "Ctrl+K" );
      SkrConfigureShortcutsDialog dialog;
      select( dialog, "Target" );
      QPushButton *change = dialog.findChild<QPushButton *>( "btnChangeShortcut" );

      // its own shortcut again: no question
      {
        // Each block has a closer of its own, so its count covers that block alone and the closer
        // is gone before the next answer is set up.
        SkrModalCloser closer( QMessageBox::No );
        change->click();
        play( &dialog, { "p:Control", "p:J", "r:J" } );
        QCOMPARE( closer.count(), 0 );
        QCOMPARE( target->shortcut(), QKeySequence( "Ctrl+J" ) );
      }
      // another action's: declined, nothing changes
      {
        SkrModalCloser closer( QMessageBox::No );
        // A completed capture ends the capturing state, so the button must be clicked again before
        // every new sequence.
        change->click();
        play( &dialog, { "p:Control", "p:K", "r:K" } );
        QCOMPARE( closer.count(), 1 );
        QCOMPARE( closer.texts().first(), QStringLiteral( "This shortcut is already assigned to action Other. Reassign?" ) );
        QCOMPARE( target->shortcut(), QKeySequence( "Ctrl+J" ) );
        // Both actions are checked, since the question has to come before either of them is
        // changed.
        QCOMPARE( other->shortcut(), QKeySequence( "Ctrl+K" ) );
      }
      // accepted: taken from the other action
      {
        SkrModalCloser closer( QMessageBox::Yes );
        change->click();
        play( &dialog, { "p:Control", "p:K", "r:K" } );
        QCOMPARE( closer.count(), 1 );
        QCOMPARE( target->shortcut(), QKeySequence( "Ctrl+K" ) );
        QVERIFY( other->shortcut().isEmpty() );
        // The row must be refreshed although it is not the current one. An empty text here means
        // the row exists without a shortcut, as a missing row would give "?".
        QCOMPARE( shownShortcut( dialog, "Other" ), QString() );
        QCOMPARE( QSettings().value( "/shortcuts/mActionOther" ).toString(), QString() );
      }
      // set none is offered only with a shortcut; set default shows and restores the default
      QPushButton *none = dialog.findChild<QPushButton *>( "btnSetNoShortcut" );
      QPushButton *reset = dialog.findChild<QPushButton *>( "btnResetShortcut" );
      QVERIFY( none->isEnabled() );
      // The target now has Ctrl+K; the button still names Ctrl+J because the default given at
      // registration is not touched by reassigning.
      QCOMPARE( reset->text(), QStringLiteral( "Set default (Ctrl+J)" ) );
      none->click();
      QVERIFY( target->shortcut().isEmpty() );
      QVERIFY( !none->isEnabled() );
      // No closer is armed: Ctrl+J belongs to no other action by now, so restoring it must not
      // raise a question.
      reset->click();
      QCOMPARE( target->shortcut(), QKeySequence( "Ctrl+J" ) );
      // With the default back in place there is nothing left to restore, so the button is
      // disabled.
      QVERIFY( !reset->isEnabled() );

      QAction *bare = newAction( "mActionBare", "Bare" );
      manager()->trackAction( bare, QString() );
      // A new dialog, built once the action without default and shortcut is registered, so that
      // its tree can list it.
      SkrConfigureShortcutsDialog second;
      select( second, "Bare" );
      QCOMPARE( second.findChild<QPushButton *>( "btnResetShortcut" )->text(), QStringLiteral( "Set default (None)" ) );
      QVERIFY( !second.findChild<QPushButton *>( "btnSetNoShortcut" )->isEnabled() );
    }

    void exchangeFile()
    {
      // The two actions are opposites: one has a default and is cleared, the other has none and
      // receives a shortcut. Both choices have to survive the trip through the file.
      QAction *cleared = newAction( "mActionCleared", "Cleared", "Ctrl+E" );
      QAction *changed = newAction( "mActionChanged", "&Changed" );
      manager()->trackAction( cleared, "Ctrl+E" );
      manager()->trackAction( changed, QString() );
      manager()->applyAndStoreShortcut( cleared, QString() );
      manager()->applyAndStoreShortcut( changed, "Ctrl+Alt+C" );

      const QString path = SkrTestUtils::settingsRoot() + "/shortcuts.xml";
      QString error;
      QVERIFY2( SkrConfigureShortcutsDialog::writeShortcutsFile( path, error ), qPrintable( error ) );
      QFile file( path );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QDomDocument doc;
      QVERIFY( doc.setContent( &file ) );
      QCOMPARE( doc.doctype().name(), QStringLiteral( "shortcuts" ) );
      QCOMPARE( doc.documentElement().tagName(), QStringLiteral( "skrshortcuts" ) );
      QCOMPARE( doc.documentElement().attribute( "locale" ), QStringLiteral( "en_US" ) );
      QMap<QString, QString> acts;
      for ( QDomElement e = doc.documentElement().firstChildElement( "act" ); !e.isNull(); e = e.nextSiblingElement( "act" ) )
        acts.insert( e.attribute( "name" ), e.attribute( "shortcut" ) );
      // The fallback "?" separates an action missing from the file from one written with an empty
      // shortcut; a cleared shortcut has to be written out.
      QCOMPARE( acts.value( "mActionCleared", "?" ), QString() );
      QCOMPARE( acts.value( "mActionChanged" ), QStringLiteral( "Ctrl+Alt+C" ) );

      // importing: by object name, by an older file's text, unknown names passed over
      manager()->applyAndStoreShortcut( cleared, "Ctrl+E" );
      manager()->applyAndStoreShortcut( changed, QString() );
      // The import refuses a file of another locale, so the file written here names the system's
      // own.
      const QString locale = QLocale::system().name();
      const QString import = SkrTestUtils::settingsRoot() + "/import.xml";
      QFile out( import );
      QVERIFY( out.open( QIODevice::WriteOnly ) );
      // "Changed" is the text of the second action without its "&", as older files name it.
      // "mActionNobody" matches nothing and must not make the import fail.
      out.write( QStringLiteral( "<!DOCTYPE shortcuts><skrshortcuts version=\"1.0\" locale=\"%1\">"
                                 "<act name=\"mActionCleared\" shortcut=\"\"/><act name=\"Changed\" shortcut=\"Ctrl+Alt+X\"/>"
                                 "<act name=\"mActionNobody\" shortcut=\"Ctrl+Y\"/></skrshortcuts>" ).arg( locale ).toUtf8() );
      // Closing flushes the buffered contents, so the reader, which opens the path itself, sees
      // the whole file.
      out.close();
      QVERIFY2( SkrConfigureShortcutsDialog::readShortcutsFile( import, error ), qPrintable( error ) );
      QVERIFY( cleared->shortcut().isEmpty() );
      QCOMPARE( changed->shortcut(), QKeySequence( "Ctrl+Alt+X" ) );

      // A file that must be refused, with a part of the error text expected for it.
      struct Bad
      {
        QByteArray contents;
        const char *message;
      };
      // One file per reason to refuse: a foreign locale with otherwise valid contents, a wrong
      // root element, and XML that breaks off inside a tag.
      const QList<Bad> bad
      {
        { "<skrshortcuts locale=\"zz_ZZ\"><act name=\"mActionCleared\" shortcut=\"Ctrl+1\"/></skrshortcuts>", "different locale" },
        { "<other/>", "not an shortcuts exchange file" },
        { "<skrshortcuts><act", "Parse error at line" },
      };
      for ( const Bad &b : bad )
      {
        QVERIFY( out.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
        out.write( b.contents );
        out.close();
        QVERIFY( !SkrConfigureShortcutsDialog::readShortcutsFile( import, error ) );
        QVERIFY2( error.contains( b.message ), qPrintable( error ) );
        // The first bad file would set Ctrl+1 on this action; an empty shortcut shows that the
        // refusal came before anything was applied.
        QVERIFY( cleared->shortcut().isEmpty() );
      }
      QVERIFY( !SkrConfigureShortcutsDialog::readShortcutsFile( import + ".missing", error ) );
      QVERIFY( error.startsWith( "Cannot read file" ) );
      // The folder is not created on the way; a path that cannot be opened is reported through the
      // error text and the return value.
      QVERIFY( !SkrConfigureShortcutsDialog::writeShortcutsFile( SkrTestUtils::settingsRoot() + "/missing-folder/s.xml", error ) );
      QVERIFY( error.startsWith( "Cannot write file" ) );
    }
};

// The class has Q_OBJECT and is defined in a source file, so the generated moc code has to be
// included below, after the class; without it the program would not link.
SKERRY_TEST_MAIN( TestSkrShortcuts )
#include "testskrshortcuts.moc"
