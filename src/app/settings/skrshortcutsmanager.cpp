/*
 * Links the keyboard shortcuts of registered actions to the user's settings. Registering an action
 * records its default and then applies the stored shortcut, while a later change goes to the
 * action and the settings together. The list keeps registration order for the searches and the
 * hash holds the defaults and decides membership, so both must change together. The settings key
 * comes from the object name, so that name has to be set before the action is registered.
 */
#include "skrshortcutsmanager.h"

#include <QAction>
#include <QSettings>

namespace
{
  const QString SHORTCUTS_GROUP = QStringLiteral( "/shortcuts/" );
}

SkrShortcutsManager *SkrShortcutsManager::globalManager( QObject *parent )
{
  static SkrShortcutsManager *sManager = nullptr;
  if ( !sManager )
    sManager = new SkrShortcutsManager( parent );
  return sManager;
}

SkrShortcutsManager::SkrShortcutsManager( QObject *parent )
  : QObject( parent )
{
}

QString SkrShortcutsManager::plainText( const QAction *action )
{
  // Works on a copy, so the action keeps its mnemonic: "Sa&ve" gives "Save", and "Cut && Paste"
  // loses both signs.
  return action ? action->text().remove( QLatin1Char( '&' ) ) : QString();
}

QString SkrShortcutsManager::settingsName( const QAction *action )
{
  if ( !action )
    return QString();
  return action->objectName().isEmpty() ? plainText( action ) : action->objectName();
}

bool SkrShortcutsManager::trackAction( QAction *action, const QString &defaultShortcut )
{
  QSettings settings;
  return trackAction( action, defaultShortcut, settings );
}

bool SkrShortcutsManager::trackAction( QAction *action, const QString &defaultShortcut, QSettings &settings )
{
  if ( !action )
    return false;
  // Registering an action again only replaces its default; a second list entry or destroyed
  // handler is not added.
  if ( !mDefaults.contains( action ) )
  {
    mActions << action;
    // by the time it says so, the action is a QObject only: its address serves as a key,
    // never as an action
    connect( action, &QObject::destroyed, this, [this, action]
    {
      mDefaults.remove( action );
      mActions.removeAll( action );
    } );
  }
  mDefaults.insert( action, defaultShortcut );

  const QString key = SHORTCUTS_GROUP + settingsName( action );
  QVariant stored = settings.value( key );
  const QString oldKey = SHORTCUTS_GROUP + plainText( action );
  if ( !stored.isValid() && oldKey != key && settings.contains( oldKey ) )
  {
    // an older setting keyed by the action's text: moved to the object name once
    stored = settings.value( oldKey );
    settings.setValue( key, stored );
    settings.remove( oldKey );
  }

  // With neither a stored value nor a default, the action keeps the shortcut it already has.
  if ( stored.isValid() )
    action->setShortcut( QKeySequence( stored.toString() ) ); // an empty text keeps it cleared
  else if ( !defaultShortcut.isEmpty() )
    action->setShortcut( QKeySequence( defaultShortcut ) );
  return true;
}

bool SkrShortcutsManager::untrackAction( QAction *action )
{
  if ( mDefaults.remove( action ) )
  {
    mActions.removeAll( action );
    // Without this, registering the action again would add a second handler.
    disconnect( action, &QObject::destroyed, this, nullptr );
  }
  return true;
}

void SkrShortcutsManager::trackChildActions( QObject *object )
{
  if ( !object )
    return;
  QSettings settings;
  const QObjectList children = object->children();
  for ( QObject *child : children )
  {
    // The current shortcut is read before trackAction() applies the stored one. For an action
    // registered earlier, the shortcut now in effect therefore becomes its default.
    if ( QAction *action = qobject_cast<QAction *>( child ) )
      trackAction( action, action->shortcut().toString( QKeySequence::NativeText ), settings );
  }
}

QList<QAction *> SkrShortcutsManager::trackedActions() const
{
  return mActions;
}

QString SkrShortcutsManager::defaultShortcutOf( QAction *action ) const
{
  return mDefaults.value( action );
}

bool SkrShortcutsManager::applyAndStoreShortcut( QAction *action, const QString &shortcut )
{
  if ( !action )
    return false;
  // Clashes are not checked here; findActionByShortcut() can tell beforehand.
  action->setShortcut( QKeySequence( shortcut ) );
  QSettings settings;
  settings.setValue( SHORTCUTS_GROUP + settingsName( action ), shortcut );
  // a key of the older text form would otherwise come back for an action of that text
  const QString oldKey = SHORTCUTS_GROUP + plainText( action );
  // For an action without an object name both keys are equal, and removing would delete the value
  // just stored.
  if ( oldKey != SHORTCUTS_GROUP + settingsName( action ) )
    settings.remove( oldKey );
  return true;
}

QAction *SkrShortcutsManager::findActionByShortcut( const QKeySequence &sequence, const QAction *except ) const
{
  // Otherwise the first action without a shortcut would match.
  if ( sequence.isEmpty() )
    return nullptr;
  for ( QAction *action : mActions )
  {
    if ( action != except && action->shortcut() == sequence )
      return action;
  }
  return nullptr;
}

QAction *SkrShortcutsManager::findActionByText( const QString &name ) const
{
  for ( QAction *action : mActions )
  {
    if ( plainText( action ) == name )
      return action;
  }
  return nullptr;
}

QAction *SkrShortcutsManager::findActionByName( const QString &name ) const
{
  // An empty name would match the first action lacking an object name.
  if ( name.isEmpty() )
    return nullptr;
  for ( QAction *action : mActions )
  {
    if ( action->objectName() == name )
      return action;
  }
  return findActionByText( name );
}

