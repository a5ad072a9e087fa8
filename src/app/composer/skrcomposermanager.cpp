/*
 * Shows a list of the application's composers and passes the user's choices on to them. The rows
 * are filled once at construction and then follow the dialog's own adding and removing.
 * mComposerByItem ties a row to its composer, and the slots look the composer up there; since it
 * holds QPointers, a composer destroyed elsewhere reads as null and its row can still be removed.
 */
#include "skrcomposermanager.h"

#include "skerryapp.h"
#include "skrapplication.h"
#include "skrcomposer.h"
#include "skrshowntext.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

SkrComposerManager::SkrComposerManager( QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
{
  setupUi( this );
  restoreGeometry( QSettings().value( QStringLiteral( "/Windows/ComposerManager/geometry" ) ).toByteArray() );

  // These buttons come into being after setupUi() has connected slots by name, so their slots are
  // connected by hand.
  QPushButton *showButton = mButtonBox->addButton( tr( "&Show" ), QDialogButtonBox::ActionRole );
  showButton->setObjectName( QStringLiteral( "mShowButton" ) );
  connect( showButton, &QAbstractButton::clicked, this, &SkrComposerManager::show_clicked );
  QPushButton *removeButton = mButtonBox->addButton( tr( "&Remove" ), QDialogButtonBox::ActionRole );
  removeButton->setObjectName( QStringLiteral( "mRemoveButton" ) );
  connect( removeButton, &QAbstractButton::clicked, this, &SkrComposerManager::remove_clicked );
  QPushButton *renameButton = mButtonBox->addButton( tr( "Re&name" ), QDialogButtonBox::ActionRole );
  renameButton->setObjectName( QStringLiteral( "mRenameButton" ) );
  connect( renameButton, &QAbstractButton::clicked, this, &SkrComposerManager::rename_clicked );
  connect( mButtonBox, &QDialogButtonBox::rejected, this, &QWidget::close );

  fillLists();
}

SkrComposerManager::~SkrComposerManager()
{
  QSettings().setValue( QStringLiteral( "/Windows/ComposerManager/geometry" ), saveGeometry() );
}

void SkrComposerManager::addComposerRow( SkrComposer *composer )
{
  QListWidgetItem *item = new QListWidgetItem( composer->composerTitle(), mComposerListWidget );
  item->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled );
  // entered after the flags: the change signal of the new row finds nothing to rename
  mComposerByItem.insert( item, composer );
}

void SkrComposerManager::fillLists()
{
  if ( SkerryApp *app = SkerryApp::instance() )
  {
    const QSet<SkrComposer *> composers = app->composerWindows();
    for ( SkrComposer *composer : composers )
      addComposerRow( composer );
  }
  // Has to stay the first entry: on_mAddButton_clicked() takes index 0 for "no template".
  mTemplate->addItem( tr( "Empty composer" ), QVariant() );
  const QMap<QString, QString> templates = templateFilesByName();
  for ( auto it = templates.constBegin(); it != templates.constEnd(); ++it )
    mTemplate->addItem( it.key(), it.value() );
}

QMap<QString, QString> SkrComposerManager::templateFilesByName()
{
  QMap<QString, QString> templateMap;
  const QDir templateDir( SkrApplication::pkgDataPath() + QStringLiteral( "/composer_templates" ) );
  if ( !templateDir.exists() )
    return templateMap;
  const QFileInfoList fileInfoList = templateDir.entryInfoList( QDir::Files, QDir::NoSort );
  // Files that share the name up to the first dot share one key: of plan.a.xml and plan.b.xml just
  // the one read last stays.
  for ( const QFileInfo &info : fileInfoList )
    templateMap.insert( info.baseName(), info.absoluteFilePath() );
  return templateMap;
}

void SkrComposerManager::on_mAddButton_clicked()
{
  SkerryApp *app = SkerryApp::instance();
  if ( !app )
    return;
  SkrComposer *newComposer = app->openNewComposer();
  if ( !newComposer )
    return;

  if ( mTemplate->currentIndex() > 0 )
    newComposer->loadTemplate( mTemplate->currentData().toString() );
  // Added last, so that the row takes the title that the composer has once the template is loaded.
  addComposerRow( newComposer );
}

void SkrComposerManager::remove_clicked()
{
  QListWidgetItem *item = mComposerListWidget->currentItem();
  if ( !item )
    return;
  if ( SkrShownText::warning( nullptr, tr( "Remove composer" ), tr( "Do you really want to remove the map composer '%1'?" ).arg( item->text() ),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton ) != QMessageBox::Ok )
    return;

  const auto it = mComposerByItem.find( item );
  if ( it != mComposerByItem.end() )
  {
    QPointer<SkrComposer> composer = it.value();
    if ( composer && SkerryApp::instance() )
      SkerryApp::instance()->removeComposer( composer );
    // The map is keyed by the item's address, so the entry must go before the item does; otherwise
    // a later item at the same address could find it.
    mComposerByItem.erase( it );
  }
  // takeItem() gives up ownership of the row, so it has to be deleted here.
  delete mComposerListWidget->takeItem( mComposerListWidget->row( item ) );
}

void SkrComposerManager::show_clicked()
{
  SkrComposer *composer = composerOfItem( mComposerListWidget->currentItem() );
  if ( !composer )
    return;
  composer->show();
  composer->activate();
  composer->stackUnder( this );
  // The composer has just been activated; the manager comes back to the front so that another one
  // can be picked.
  raise();
  activateWindow();
}

void SkrComposerManager::rename_clicked()
{
  QListWidgetItem *item = mComposerListWidget->currentItem();
  SkrComposer *composer = composerOfItem( item );
  if ( !composer )
    return;
  const QString newTitle = QInputDialog::getText( nullptr, tr( "Change title" ), tr( "Title" ), QLineEdit::Normal, composer->composerTitle() );
  // A null string means that the user cancelled.
  if ( newTitle.isNull() )
    return;
  composer->setComposerTitle( newTitle );
  // setText() emits itemChanged, so on_mComposerListWidget_itemChanged() runs as well and sets the
  // same title once more.
  item->setText( newTitle );
}

void SkrComposerManager::on_mComposerListWidget_itemChanged( QListWidgetItem *item )
{
  if ( SkrComposer *composer = composerOfItem( item ) )
    composer->setComposerTitle( item->text() );
}
