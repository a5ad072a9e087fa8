/*
 * Shows the actions tracked by SkrShortcutsManager in a tree and lets the user give each a new key
 * sequence, its default or none. Each row carries a pointer to its action, and the buttons work on
 * the current row. A new sequence is captured from the dialog's own key events: presses collect
 * modifiers and a key, and the release of that key ends the capture. Typed, default and empty
 * sequences all go through setCurrentActionShortcut(), which settles conflicts, stores the result
 * and updates the tree. Shortcuts can also be exported to XML and imported again, after which the
 * tree is rebuilt.
 */
#include "skrconfigureshortcutsdialog.h"
#include "skrshowntext.h"
#include "skrxmlutils.h"

#include "skrshortcutsmanager.h"

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTextStream>

#include <algorithm>

namespace
{
  // Key events can carry other flags too, such as the keypad one; the mask keeps those out of the
  // captured sequence.
  const int SHORTCUT_MODIFIER_MASK = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

  //! The modifier that the modifier key \a key holds down; 0 for any other key.
  int modifierOfKey( int key )
  {
    // Qt::SHIFT and the others have the same bit values as the Qt::KeyboardModifier flags, so a
    // result can be combined with event->modifiers() and added to a key code. The key handlers
    // also use the 0 as the test for an ordinary key.
    switch ( key )
    {
      case Qt::Key_Shift:
        return Qt::SHIFT;
      case Qt::Key_Control:
        return Qt::CTRL;
      case Qt::Key_Meta:
        return Qt::META;
      case Qt::Key_Alt:
        return Qt::ALT;
      default:
        return 0;
    }
  }
}

SkrConfigureShortcutsDialog::SkrConfigureShortcutsDialog( QWidget *parent )
  : QDialog( parent )
{
  setupUi( this );

  connect( btnChangeShortcut, &QAbstractButton::clicked, this, &SkrConfigureShortcutsDialog::changeShortcut );
  connect( btnResetShortcut, &QAbstractButton::clicked, this, &SkrConfigureShortcutsDialog::resetShortcut );
  connect( btnSetNoShortcut, &QAbstractButton::clicked, this, &SkrConfigureShortcutsDialog::setNoShortcut );
  connect( btnSaveShortcuts, &QAbstractButton::clicked, this, &SkrConfigureShortcutsDialog::saveShortcuts );
  connect( btnLoadShortcuts, &QAbstractButton::clicked, this, &SkrConfigureShortcutsDialog::loadShortcuts );
  connect( treeActions, &QTreeWidget::currentItemChanged, this, &SkrConfigureShortcutsDialog::actionChanged );

  // The order matters: fitToContents() measures the rows, so they must exist, and it only enlarges
  // the size that restoreState() has just set.
  populateActions();
  restoreState();
  fitToContents();
}

SkrConfigureShortcutsDialog::~SkrConfigureShortcutsDialog()
{
  saveState();
}

void SkrConfigureShortcutsDialog::saveState()
{
  QSettings().setValue( QStringLiteral( "/Windows/ShortcutsDialog/geometry" ), saveGeometry() );
}

void SkrConfigureShortcutsDialog::restoreState()
{
  restoreGeometry( QSettings().value( QStringLiteral( "/Windows/ShortcutsDialog/geometry" ) ).toByteArray() );
}

void SkrConfigureShortcutsDialog::fitToContents()
{
  // Both columns whole (an action's name, its longest shortcut), beside the scroll bar, and
  // some twenty rows; a size kept from an earlier session that is smaller grows to that.
  QHeaderView *header = treeActions->header();
  // QTreeView makes sizeHintForColumn() protected while QAbstractItemView has it public; the call
  // through the base class still reaches the tree's own version.
  const QAbstractItemView *view = treeActions;
  int columnsWidth = 0;
  const int last = treeActions->columnCount() - 1;
  for ( int c = 0; c <= last; ++c )
  {
    int width = std::max( view->sizeHintForColumn( c ), header->sectionSizeHint( c ) );
    if ( c < last )
      header->resizeSection( c, width );
    else if ( header->stretchLastSection() )
      width = std::max( width, header->sectionSize( c ) ); // the stretched section is never narrower
    columnsWidth += width;
  }
  const int frame = 2 * treeActions->frameWidth();
  QStyle *style = treeActions->style();
  const int scrollBar = std::max( treeActions->verticalScrollBar()->sizeHint().width(), style->pixelMetric( QStyle::PM_ScrollBarExtent, nullptr, treeActions ) )
                        + std::max( 0, style->pixelMetric( QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, treeActions ) );
  // An empty tree has a row hint of -1, which std::max() raises to 1. With rows 18 pixels high,
  // the twenty rows ask for 360 pixels plus header and frame.
  const QSize treeWanted( columnsWidth + frame + scrollBar + 2,
                          header->sizeHint().height() + frame + 20 * std::max( 1, treeActions->sizeHintForRow( 0 ) ) );
  layout()->activate();
  const QSize treeHint = treeActions->sizeHint();
  // The dialog's hint already includes the tree at the tree's own hint, so only the shortfall is
  // added: a tree hint of 256 and a wanted width of 400 widen the dialog's hint by 144. A tree
  // that needs less than its hint adds nothing.
  QSize wanted = sizeHint() + QSize( std::max( 0, treeWanted.width() - treeHint.width() ), std::max( 0, treeWanted.height() - treeHint.height() ) );
  // The limit applies to the wanted size only; a larger restored size is left as it is by
  // expandedTo() below.
  if ( const QScreen *screen = this->screen() )
    wanted = wanted.boundedTo( screen->availableGeometry().size() );
  resize( size().expandedTo( wanted ) );
}

void SkrConfigureShortcutsDialog::populateActions()
{
  const QList<QAction *> actions = SkrShortcutsManager::globalManager()->trackedActions();
  QList<QTreeWidgetItem *> items;
  items.reserve( actions.size() );
  for ( QAction *action : actions )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( QStringList { SkrShortcutsManager::plainText( action ),
                                                               action->shortcut().toString( QKeySequence::PortableText ) } );
    item->setIcon( 0, action->icon() );
    // Stored as a QObject pointer because that is the type asked for when it is read back;
    // qobject_cast then restores the QAction. The row does not own the action.
    item->setData( 0, Qt::UserRole, QVariant::fromValue( static_cast<QObject *>( action ) ) );
    items << item;
  }
  treeActions->addTopLevelItems( items );
  treeActions->resizeColumnToContents( 0 );
  treeActions->sortItems( 0, Qt::AscendingOrder );
  // Called directly because filling the tree need not change the current item. Without a current
  // row it does no more than end a capture.
  actionChanged( treeActions->currentItem(), nullptr );
}

QAction *SkrConfigureShortcutsDialog::currentAction()
{
  QTreeWidgetItem *item = treeActions->currentItem();
  if ( !item )
    return nullptr;
  return qobject_cast<QAction *>( item->data( 0, Qt::UserRole ).value<QObject *>() );
}

// Runs when another row becomes current and again after a shortcut was set, to refresh the
// buttons. It asks the tree for the current row itself, so the arguments do not matter. Ending the
// capture first keeps keys pressed for one action from being assigned to the next.
void SkrConfigureShortcutsDialog::actionChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous )
{
  Q_UNUSED( current )
  Q_UNUSED( previous )
  setGettingShortcut( false );

  QAction *action = currentAction();
  if ( !action )
    return;

  QString defaultShortcut = SkrShortcutsManager::globalManager()->defaultShortcutOf( action );
  // Built before an empty default is replaced by the translated "None", which is meant for the
  // button only and must not be parsed as a key sequence.
  const QKeySequence defaultSequence( defaultShortcut );
  if ( defaultShortcut.isEmpty() )
    defaultShortcut = tr( "None" );
  btnResetShortcut->setText( tr( "Set default (%1)" ).arg( defaultShortcut ) );
  btnSetNoShortcut->setEnabled( !action->shortcut().isEmpty() );
  btnResetShortcut->setEnabled( action->shortcut() != defaultSequence );
}

void SkrConfigureShortcutsDialog::changeShortcut()
{
  // Key events go to the widget with the focus. Left on the button, they would reach it first, and
  // Space would click it instead of being captured.
  setFocus();
  setGettingShortcut( true );
}

void SkrConfigureShortcutsDialog::resetShortcut()
{
  QAction *action = currentAction();
  if ( !action )
    return;
  // The default takes the same way as a typed sequence, so it too can raise the conflict question
  // if another action has taken it meanwhile.
  setCurrentActionShortcut( QKeySequence( SkrShortcutsManager::globalManager()->defaultShortcutOf( action ) ) );
}

void SkrConfigureShortcutsDialog::setNoShortcut()
{
  setCurrentActionShortcut( QKeySequence() );
}

void SkrConfigureShortcutsDialog::setGettingShortcut( bool getting )
{
  // Both the start and the end of a capture forget the keys collected so far, so a caller that
  // still needs them must copy them first, as keyReleaseEvent() does.
  mModifiers = 0;
  mKey = 0;
  mGettingShortcut = getting;
  if ( getting )
  {
    btnChangeShortcut->setChecked( true );
    updateShortcutText();
  }
  else
  {
    btnChangeShortcut->setChecked( false );
    btnChangeShortcut->setText( tr( "Change" ) );
  }
}

void SkrConfigureShortcutsDialog::updateShortcutText()
{
  // Modifier bits and key codes do not overlap, so the sum is a valid key combination: Qt::CTRL
  // (0x04000000) plus Qt::Key_A (0x41) gives 0x04000041, Ctrl+A. mKey stays 0 until a key other
  // than a modifier is pressed.
  const QKeySequence sequence( mModifiers + mKey );
  btnChangeShortcut->setText( tr( "Input: " ) + sequence.toString( QKeySequence::PortableText ) );
}

bool SkrConfigureShortcutsDialog::event( QEvent *event )
{
  // while capturing, Tab and Backtab are keys like any other, not focus moves
  if ( mGettingShortcut && event->type() == QEvent::KeyPress )
  {
    QKeyEvent *keyEvent = static_cast<QKeyEvent *>( event );
    // Shift+Tab arrives as Key_Backtab, hence the two keys.
    if ( keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab )
    {
      keyPressEvent( keyEvent );
      return true;
    }
  }
  return QDialog::event( event );
}

// Collects the combination but assigns nothing yet. For Ctrl+S, pressing Ctrl sets mModifiers,
// pressing S sets mKey, and only the release of S completes the capture in keyReleaseEvent().
// Outside a capture the keys keep their usual meaning in a dialog.
void SkrConfigureShortcutsDialog::keyPressEvent( QKeyEvent *event )
{
  if ( !mGettingShortcut )
  {
    QDialog::keyPressEvent( event );
    return;
  }
  if ( event->isAutoRepeat() )
    return;

  const int key = event->key();
  // Escape abandons the capture and leaves the action's shortcut as it was. It returns before mKey
  // is set, so Escape itself cannot be captured.
  if ( key == Qt::Key_Escape )
  {
    setGettingShortcut( false );
    return;
  }
  // also modifiers that were down before the capture began
  mModifiers = ( mModifiers | static_cast<int>( event->modifiers() ) | modifierOfKey( key ) ) & SHORTCUT_MODIFIER_MASK;
  // A modifier key never becomes mKey. Of several ordinary keys pressed in turn, the last one
  // counts.
  if ( !modifierOfKey( key ) )
    mKey = key;
  updateShortcutText();
}

void SkrConfigureShortcutsDialog::keyReleaseEvent( QKeyEvent *event )
{
  if ( !mGettingShortcut )
  {
    QDialog::keyReleaseEvent( event );
    return;
  }
  if ( event->isAutoRepeat() )
    return;

  const int key = event->key();
  if ( key == Qt::Key_Escape )
    return;
  if ( const int modifier = modifierOfKey( key ) )
  {
    // A modifier let go before the main key is dropped again: Ctrl and Shift down, Shift up, then
    // S gives Ctrl+S.
    mModifiers &= ~modifier;
    updateShortcutText();
    return;
  }
  if ( key != mKey )
    return; // a key released that was pressed before capture began, or an earlier one
  // every key can be a shortcut, alone or with the modifiers still held at its release
  const QKeySequence sequence( mModifiers + mKey );
  // The sequence is already copied, since this call clears mModifiers and mKey. The capture ends
  // before the assignment because that may open a question box, whose keys must not be taken for
  // input.
  setGettingShortcut( false );
  setCurrentActionShortcut( sequence );
}

// Gives the current action the sequence, in the manager as well as in the tree. If another action
// holds it, the user decides: any answer but Yes leaves both actions unchanged, while Yes takes
// the sequence from the other action first, so that the two do not share it.
void SkrConfigureShortcutsDialog::setCurrentActionShortcut( const QKeySequence &sequence )
{
  QAction *action = currentAction();
  if ( !action )
    return;

  SkrShortcutsManager *manager = SkrShortcutsManager::globalManager();
  // an action that already has this sequence is no conflict with itself
  QAction *other = manager->findActionByShortcut( sequence, action );
  if ( other )
  {
    const QString otherText = SkrShortcutsManager::plainText( other );
    const int answer = SkrShownText::question( this, tr( "Shortcut conflict" ),
                       tr( "This shortcut is already assigned to action %1. Reassign?" ).arg( otherText ),
                       QMessageBox::Yes | QMessageBox::No );
    if ( answer != QMessageBox::Yes )
      return;
    manager->applyAndStoreShortcut( other, QString() );
    // The other action's row is found by its pointer, as the rows are sorted by text and their
    // positions say nothing about the action.
    for ( int i = 0; i < treeActions->topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *item = treeActions->topLevelItem( i );
      if ( qobject_cast<QAction *>( item->data( 0, Qt::UserRole ).value<QObject *>() ) == other )
      {
        item->setText( 1, QString() );
        break;
      }
    }
  }

  // PortableText does not depend on the language of the user interface, so the stored text can be
  // read back under another one.
  const QString text = sequence.toString( QKeySequence::PortableText );
  manager->applyAndStoreShortcut( action, text );
  if ( QTreeWidgetItem *item = treeActions->currentItem() )
    item->setText( 1, text );
  // The current row is the same but its shortcut is not, so no signal comes from the tree; the
  // "none" and "default" buttons must be enabled anew.
  actionChanged( treeActions->currentItem(), nullptr );
}

bool SkrConfigureShortcutsDialog::writeShortcutsFile( const QString &fileName, QString &error )
{
  QFile file( fileName );
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate ) )
  {
    error = tr( "Cannot write file %1:\n%2." ).arg( fileName, file.errorString() );
    return false;
  }

  // The entries come from the settings, not from the rows of the tree, so what is exported is what
  // is stored there under the shortcuts group.
  QSettings settings;
  QDomDocument doc( QStringLiteral( "shortcuts" ) );
  QDomElement root = doc.createElement( QStringLiteral( "skrshortcuts" ) );
  root.setAttribute( QStringLiteral( "version" ), QStringLiteral( "1.0" ) );
  // Read before beginGroup(), as within the group the key would be looked up below "/shortcuts/".
  root.setAttribute( QStringLiteral( "locale" ), settings.value( QStringLiteral( "locale/userLocale" ), QStringLiteral( "en_US" ) ).toString() );
  doc.appendChild( root );

  settings.beginGroup( QStringLiteral( "/shortcuts/" ) );
  const QStringList keys = settings.childKeys();
  for ( const QString &key : keys )
  {
    QDomElement el = doc.createElement( QStringLiteral( "act" ) );
    el.setAttribute( QStringLiteral( "name" ), key );
    el.setAttribute( QStringLiteral( "shortcut" ), settings.value( key, QString() ).toString() );
    root.appendChild( el );
  }
  settings.endGroup();

  QTextStream stream( &file );
  stream.setCodec( "UTF-8" );
  doc.save( stream, 4 );
  // The text stream and the file both buffer, so a write error such as a full disk may show only
  // when they are flushed. The stream goes first, since its flush hands the last text to the file.
  stream.flush();
  if ( stream.status() != QTextStream::Ok || !file.flush() )
  {
    error = tr( "Cannot write file %1:\n%2." ).arg( fileName, file.errorString() );
    return false;
  }
  return true;
}

// Every check (open, parse, root element, locale) comes before the first shortcut is applied, so a
// refused file changes nothing.
bool SkrConfigureShortcutsDialog::readShortcutsFile( const QString &fileName, QString &error )
{
  QFile file( fileName );
  if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
  {
    error = tr( "Cannot read file %1:\n%2." ).arg( fileName, file.errorString() );
    return false;
  }

  QDomDocument doc;
  QString parseError;
  int line = 0;
  int column = 0;
  if ( !SkrXmlUtils::setContent( doc, &file, true, &parseError, &line, &column ) )
  {
    error = tr( "Parse error at line %1, column %2:\n%3" ).arg( line ).arg( column ).arg( parseError );
    return false;
  }

  const QDomElement root = doc.documentElement();
  if ( root.tagName() != QLatin1String( "skrshortcuts" ) )
  {
    error = tr( "The file is not an shortcuts exchange file." );
    return false;
  }

  QSettings settings;
  const QString currentLocale = settings.value( QStringLiteral( "locale/overrideFlag" ), false ).toBool()
                                ? settings.value( QStringLiteral( "locale/userLocale" ), QStringLiteral( "en_US" ) ).toString()
                                : QLocale::system().name();
  if ( root.attribute( QStringLiteral( "locale" ) ) != currentLocale )
  {
    error = tr( "The file contains shortcuts created with different locale, so you can't use it." );
    return false;
  }

  SkrShortcutsManager *manager = SkrShortcutsManager::globalManager();
  // Entries that match no action are passed over without an error, and actions the file does not
  // name are not touched here. Unlike setCurrentActionShortcut(), this loop asks no question about
  // conflicts.
  for ( QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    // files name actions by object name; older ones by text
    QAction *action = manager->findActionByName( child.attribute( QStringLiteral( "name" ) ) );
    if ( action )
      manager->applyAndStoreShortcut( action, child.attribute( QStringLiteral( "shortcut" ) ) );
  }
  return true;
}

void SkrConfigureShortcutsDialog::saveShortcuts()
{
  QString fileName = QFileDialog::getSaveFileName( this, tr( "Save shortcuts" ), QStringLiteral( "." ),
                     tr( "XML file" ) + " (*.xml);;" + tr( "All files" ) + " (*)" );
  if ( fileName.isEmpty() )
    return;
  // "keys" becomes "keys.xml", while "KEYS.XML" stays as it is.
  if ( !fileName.endsWith( QLatin1String( ".xml" ), Qt::CaseInsensitive ) )
    fileName += QLatin1String( ".xml" );

  QString error;
  if ( !writeShortcutsFile( fileName, error ) )
    SkrShownText::warning( this, tr( "Saving shortcuts" ), error );
}

void SkrConfigureShortcutsDialog::loadShortcuts()
{
  const QString fileName = QFileDialog::getOpenFileName( this, tr( "Load shortcuts" ), QStringLiteral( "." ),
                           tr( "XML file" ) + " (*.xml);;" + tr( "All files" ) + " (*)" );
  if ( fileName.isEmpty() )
    return;

  QString error;
  if ( !readShortcutsFile( fileName, error ) )
  {
    // A file that is there and readable was refused for its content, which is reported as
    // information; one that could not be opened gets a warning.
    if ( QFile::exists( fileName ) && QFileInfo( fileName ).isReadable() )
      SkrShownText::information( this, tr( "Loading shortcuts" ), error );
    else
      SkrShownText::warning( this, tr( "Loading shortcuts" ), error );
    return;
  }

  // The rows hold copies of the shortcut texts, so they are rebuilt from the actions to show the
  // imported values.
  treeActions->clear();
  populateActions();
}
