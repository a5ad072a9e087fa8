/*
 * Shows the features of a vector layer as a table, in a window of its own or in a dock, and keeps
 * buttons, highlighted rows and the layer's selection in step. Header clicks, searches and the
 * layer's selectionChanged signal change mSelectedIds, which updateSelection() turns into
 * highlighted rows. The view numbers rows as the filter model does, so a row is mapped to the
 * table model before its feature id is looked up. A load reports through progress() and ends in
 * finished(); a close requested while the model loads cancels the load and is carried out
 * afterwards.
 */
#include "skrattributetabledialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>

#include <algorithm>

#include "skerryapp.h"
#include "skraddattrdialog.h"
#include "skrattributedialog.h"
#include "skrattributeaction.h"
#include "skrattributetableaction.h"
#include "skrattributeeditor.h"
#include "skrattributetablefiltermodel.h"
#include "skrattributetablemodel.h"
#include "skrattributetableview.h"
#include "skrcontexthelp.h"
#include "skrdelattrdialog.h"
#include "skrexpression.h"
#include "skrfieldcalculator.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrsearchquerybuilder.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

//
// SkrAttributeTableDock
//

SkrAttributeTableDock::SkrAttributeTableDock( const QString &title, QWidget *parent, Qt::WindowFlags flags )
  : QDockWidget( title, parent, flags )
{
  // QMainWindow::saveState() and restoreState() recognise a dock by its object name.
  setObjectName( QStringLiteral( "AttributeTable" ) );
}

void SkrAttributeTableDock::closeEvent( QCloseEvent *event )
{
  // a window still loading goes when it is done; it closes the dock then
  SkrAttributeTableDialog *table = qobject_cast<SkrAttributeTableDialog *>( widget() );
  if ( table && table->isLoading() )
  {
    // Ignoring the event keeps the dock, and the table inside it, alive. The table's own
    // closeEvent() cancels the running load, finished() then queues another close, and the table's
    // destruction closes this dock.
    event->ignore();
    table->close();
    return;
  }
  // Deletion waits until the event handler has returned. The table is a child of the dock since
  // setWidget() and goes with it.
  deleteLater();
}

//
// SkrAttributeTableDialog
//

SkrAttributeTableDialog::SkrAttributeTableDialog( SkrVectorLayer *theLayer, QWidget *parent, Qt::WindowFlags flags )
  : QDialog( parent, flags )
  , mTableLayer( theLayer )
{
  setupUi( this );
  // Every accepted close deletes the dialog, so a pointer to it must not be used after close()
  // unless it is a guarded one.
  setAttribute( Qt::WA_DeleteOnClose );

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/BetterAttributeTable/geometry" ), QByteArray() ).toByteArray() );

  // This has to stay a direct connection: progress() gives its answer through the reference
  // argument, which the loader reads as soon as the signal returns.
  connect( mView, &SkrAttributeTableView::progress, this, &SkrAttributeTableDialog::progress );
  connect( mView, &SkrAttributeTableView::finished, this, &SkrAttributeTableDialog::finished );
  // a refused value is said once the editor has closed (the message takes the focus)
  connect( mView, &SkrAttributeTableView::valueRefused, this, [this]( const QString &reason )
  {
    SkrShownText::warning( this, tr( "Value refused" ), reason );
  }, Qt::QueuedConnection );

  SkerryApp *app = SkerryApp::instance();
  // the features load on the next turn of the event loop, once the window is up
  mView->setCanvasAndLayer( app ? app->mapCanvas() : nullptr, theLayer );
  mTableFilterModel = mView->filterModel();
  mTableModel = mView->tableModel();

  fillColumnBox();

  if ( settings.value( QStringLiteral( "/skerry/dockAttributeTable" ), false ).toBool() && app )
  {
    const int count = theLayer ? theLayer->pendingFeatureCount() : 0;
    mTableDock = new SkrAttributeTableDock( tr( "Attribute table - %1 (%n Feature(s))", "feature count", count )
                                            .arg( theLayer ? theLayer->name() : QString() ), app );
    mTableDock->setAllowedAreas( Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea );
    mTableDock->setWidget( this );
    // The table can be destroyed without its dock, which would stay behind as an empty frame.
    connect( this, &QObject::destroyed, mTableDock.data(), &QWidget::close );
    app->addDockWidget( Qt::BottomDockWidgetArea, mTableDock );
  }

  refreshWindowTitle();

  mRemoveSelectionButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionUnselectAttributes.png" ) ) );
  mSelectedToTopButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionSelectedToTop.png" ) ) );
  mInvertSelectionButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionInvertSelection.png" ) ) );
  mCopySelectedRowsButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionCopySelected.png" ) ) );
  mZoomMapToSelectedRowsButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionZoomToSelected.png" ) ) );
  mPanMapToSelectedRowsButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionPanToSelected.png" ) ) );
  mToggleEditingButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionToggleEditing.png" ) ) );
  mSaveEditsButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionSaveEdits.png" ) ) );
  mDeleteSelectedButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionDeleteSelected.png" ) ) );
  mOpenFieldCalculator->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionCalculateField.png" ) ) );
  mAddAttribute->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionNewAttribute.png" ) ) );
  mRemoveAttribute->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionDeleteAttribute.png" ) ) );

  // the toggle button's state is set before the main window listens: opening a table on a
  // layer being edited never toggles its editing
  mToggleEditingButton->setCheckable( true );
  if ( mTableLayer )
  {
    // A layer without a provider counts as one with no capabilities, so the tests below disable or
    // hide its buttons.
    const int caps = mTableLayer->dataProvider() ? mTableLayer->dataProvider()->capabilities() : 0;
    const bool editable = mTableLayer->isEditable();
    mToggleEditingButton->setChecked( editable );
    mToggleEditingButton->setEnabled( ( caps & SkrVectorDataProvider::ChangeAttributeValues ) && !mTableLayer->isReadOnly() );
    mSaveEditsButton->setEnabled( ( caps & SkrVectorDataProvider::ChangeAttributeValues ) && editable );
    // Offered only for layers without geometry, because addFeature() builds a feature from
    // attribute values alone.
    mAddFeature->setHidden( !( ( caps & SkrVectorDataProvider::AddFeatures ) && mTableLayer->geometryType() == Skerry::NoGeometry ) );
  }
  else
  {
    mToggleEditingButton->setEnabled( false );
    mSaveEditsButton->setEnabled( false );
    mAddFeature->setHidden( true );
  }
  updateEditingControls();

  if ( app )
  {
    // Two members share the name: the overload that takes a layer is the signal asking the main
    // window to switch editing, the one without arguments is the slot that follows what the layer
    // then did.
    connect( this, qOverload<SkrMapLayer *>( &SkrAttributeTableDialog::editingToggled ), app, [app]( SkrMapLayer * layer )
    {
      app->toggleEditing( layer );
    } );
    connect( this, &SkrAttributeTableDialog::saveEdits, app, [app]( SkrMapLayer * layer )
    {
      app->saveEdits( layer );
    } );
  }
  if ( mTableLayer )
  {
    connect( mTableLayer, &SkrVectorLayer::editingStarted, this, qOverload<>( &SkrAttributeTableDialog::editingToggled ) );
    connect( mTableLayer, &SkrVectorLayer::editingStopped, this, qOverload<>( &SkrAttributeTableDialog::editingToggled ) );
    connect( mTableLayer, &SkrVectorLayer::selectionChanged, this, &SkrAttributeTableDialog::updateSelectionFromLayer );
    connect( mTableLayer, &SkrVectorLayer::layerDeleted, this, &SkrAttributeTableDialog::layerDeleted );
  }
  connect( searchButton, &QPushButton::clicked, this, &SkrAttributeTableDialog::search );
  connect( mCloseButton, &QPushButton::clicked, this, &QWidget::close );
  connect( mAddFeature, &QToolButton::clicked, this, &SkrAttributeTableDialog::addFeature );
  // The press comes first and stores its row in mPressedHeaderRow; the click is then compared with
  // it, which tells a drag over several rows from a click on one.
  connect( mView->verticalHeader(), &QHeaderView::sectionClicked, this, qOverload<int>( &SkrAttributeTableDialog::updateRowSelection ) );
  connect( mView->verticalHeader(), &QHeaderView::sectionPressed, this, &SkrAttributeTableDialog::updateRowPressed );
  connect( mTableModel, &SkrAttributeTableModel::modelChanged, this, &SkrAttributeTableDialog::updateSelection );
  connect( mView, &SkrAttributeTableView::willShowContextMenu, this, &SkrAttributeTableDialog::viewWillShowContextMenu );

  mLastHeaderRow = 0;
  // Built on the filter model, since updateSelection() selects with that model's indexes. The view
  // gets it on the first updateSelection() below.
  mRowSelectionModel = new QItemSelectionModel( mTableFilterModel, this );

  updateSelectionFromLayer();
  // Called directly, as a box that starts unchecked emits no toggled() signal to set the filter's
  // flag.
  on_cbxShowSelectedOnly_toggled( false );
}

SkrAttributeTableDialog::~SkrAttributeTableDialog()
{
  delete mLoadProgress;
}

bool SkrAttributeTableDialog::isLoading() const
{
  return mView && mView->isLoading();
}

void SkrAttributeTableDialog::closeEvent( QCloseEvent *event )
{
  // the load runs on this window's stack: the window goes once it has stopped
  if ( isLoading() && mView->tableModel() && mView->tableModel()->isLoading() )
  {
    // progress() passes mCancelLoad on to the loader, and finished() acts on mCloseRequested.
    // Until then the window is only hidden; as the event is ignored, it is not deleted under the
    // running load.
    mCloseRequested = true;
    mCancelLoad = true;
    event->ignore();
    hide();
    return;
  }

  QDialog::closeEvent( event );
  // A docked table is sized by its dock, so its geometry must not replace the one kept for the
  // free window.
  if ( !mTableDock )
  {
    QSettings settings;
    settings.setValue( QStringLiteral( "/Windows/BetterAttributeTable/geometry" ), saveGeometry() );
  }
}

void SkrAttributeTableDialog::layerDeleted()
{
  // Cleared before the close, which may have to wait for a load to stop: the checks of mTableLayer
  // in the other methods must already see that the layer is going.
  mTableLayer = nullptr;
  close();
}

void SkrAttributeTableDialog::updateEditingControls()
{
  if ( !mTableLayer )
  {
    for ( QWidget *w : { static_cast<QWidget *>( mOpenFieldCalculator ), static_cast<QWidget *>( mDeleteSelectedButton ),
                         static_cast<QWidget *>( mAddAttribute ), static_cast<QWidget *>( mRemoveAttribute ),
                         static_cast<QWidget *>( mAddFeature ) } )
      w->setEnabled( false );
    return;
  }
  const int caps = mTableLayer->dataProvider() ? mTableLayer->dataProvider()->capabilities() : 0;
  const bool editable = mTableLayer->isEditable();
  // Each command needs its own provider capability and a running edit session. The second changes
  // while the window is open, so editingToggled() comes through here again.
  mOpenFieldCalculator->setEnabled( ( caps & SkrVectorDataProvider::ChangeAttributeValues ) && editable );
  mDeleteSelectedButton->setEnabled( ( caps & SkrVectorDataProvider::DeleteFeatures ) && editable );
  mAddAttribute->setEnabled( ( caps & SkrVectorDataProvider::AddAttributes ) && editable );
  mRemoveAttribute->setEnabled( ( caps & SkrVectorDataProvider::DeleteAttributes ) && editable );
  mAddFeature->setEnabled( ( caps & SkrVectorDataProvider::AddFeatures ) && editable
                           && mTableLayer->geometryType() == Skerry::NoGeometry );
}

void SkrAttributeTableDialog::editingToggled()
{
  const bool editable = mTableLayer && mTableLayer->isEditable();
  {
    // Without the blocker setChecked() would emit toggled(), on_mToggleEditingButton_toggled()
    // would pass it to the main window, and the editing that had just started or stopped would be
    // switched once more.
    const QSignalBlocker blocker( mToggleEditingButton );
    mToggleEditingButton->setChecked( editable );
    mSaveEditsButton->setEnabled( editable );
  }
  updateEditingControls();
  reloadAllCells();
}

void SkrAttributeTableDialog::reloadAllCells()
{
  // With no rows or no columns there is no last cell, and the corner index below would be asked
  // for at -1.
  if ( !mTableModel || mTableModel->rowCount() == 0 || mTableModel->columnCount() == 0 )
    return;
  mTableModel->reload( mTableModel->index( 0, 0 ),
                       mTableModel->index( mTableModel->rowCount() - 1, mTableModel->columnCount() - 1 ) );
}

void SkrAttributeTableDialog::stopCanvasRendering()
{
  if ( SkerryApp::instance() && SkerryApp::instance()->mapCanvas() )
    SkerryApp::instance()->mapCanvas()->stopRendering( true );
}

void SkrAttributeTableDialog::refreshWindowTitle()
{
  int selected = 0;
  if ( mView->selectionModel() )
  {
    const QItemSelection selection = mView->selectionModel()->selection();
    for ( const QItemSelectionRange &range : selection )
    {
      // A selected row may be split into several ranges side by side, so only those starting at
      // column 0 count. Rows 2 to 4 and row 7 give heights 3 and 1, so 4 selected features.
      if ( range.left() == 0 )
        selected += range.height();
    }
  }
  const QString name = mTableLayer ? mTableLayer->name() : QString();
  const int rows = mTableModel ? mTableModel->rowCount() : 0;
  setWindowTitle( tr( "Attribute table - %1 :: %n / %2 feature(s) selected", "feature count", selected )
                  .arg( name ).arg( rows ) );
}

//
// loading
//

void SkrAttributeTableDialog::progress( int i, bool &cancel )
{
  if ( !mLoadProgress )
  {
    // The range from 0 to 0 makes a busy bar without a percentage; only the number of features
    // read so far is reported here.
    mLoadProgress = new QProgressDialog( tr( "Loading feature attributes..." ), tr( "Abort" ), 0, 0, this );
    mLoadProgress->setWindowTitle( tr( "Attribute table" ) );
    // while it is up, its Abort is the only input the application takes: anything else
    // could read the layer in the middle of the load
    mLoadProgress->setWindowModality( Qt::ApplicationModal );
    mLoadProgress->setAutoReset( false );
    mLoadProgress->setAutoClose( false );
    mLoadClock.start();
  }

  // no setValue(): it would show the window on its own clock, and let events through
  mLoadProgress->setLabelText( tr( "%1 features loaded." ).arg( i ) );

  // Short loads never show the window. With Qt's default minimum duration of 4000 ms it appears
  // after more than 4000 * 5 / 4 = 5000 ms.
  if ( !mLoadProgress->isVisible() && mLoadClock.elapsed() > mLoadProgress->minimumDuration() * 5 / 4 )
  {
    mLoadProgress->show();
    mLoadProgressShown = true;
  }

  if ( mLoadProgressShown && mLoadProgress->isVisible() )
  {
    // The events handled here can delete this dialog, so no member may be touched afterwards until
    // the guarded pointer has been tested. Events are let through only while the window is
    // visible, because its modality is what keeps other input out.
    QPointer<SkrAttributeTableDialog> self( this );
    QCoreApplication::processEvents();
    if ( !self )
    {
      cancel = true;
      return;
    }
  }

  // Two requests stop a load: closeEvent() sets mCancelLoad, and the Abort button marks the
  // progress window as cancelled.
  cancel = mCancelLoad || ( mLoadProgress && mLoadProgress->wasCanceled() );
}

void SkrAttributeTableDialog::finished()
{
  delete mLoadProgress;
  mLoadProgress = nullptr;
  // Left set, the flag would cancel the next load at its first progress() call.
  mCancelLoad = false;
  refreshWindowTitle();
  if ( mCloseRequested )
  {
    mCloseRequested = false;
    // the load has unwound: the window can go now
    QMetaObject::invokeMethod( this, "close", Qt::QueuedConnection );
  }
}

//
// editing commands
//

void SkrAttributeTableDialog::on_mToggleEditingButton_toggled()
{
  // Only a request: the main window does the switching, and the layer's editingStarted and
  // editingStopped signals bring the result back to the button.
  emit editingToggled( mTableLayer.data() );
}

void SkrAttributeTableDialog::on_mSaveEditsButton_clicked()
{
  emit saveEdits( mTableLayer.data() );
}

void SkrAttributeTableDialog::startEditing()
{
  if ( !mTableLayer )
    return;
  stopCanvasRendering();
  mTableLayer->startEditing();
}

void SkrAttributeTableDialog::submit()
{
  if ( !mTableLayer )
    return;
  stopCanvasRendering();
  mTableLayer->commitChanges();
}

void SkrAttributeTableDialog::revert()
{
  if ( !mTableLayer )
    return;
  stopCanvasRendering();
  // The layer drops its edits before the model does, so that the cells reloaded last show the
  // restored values.
  mTableLayer->rollBack();
  mTableModel->revert();
  reloadAllCells();
}

void SkrAttributeTableDialog::on_mAddAttribute_clicked()
{
  if ( !mTableLayer )
    return;

  SkrAddAttrDialog dialog( mTableLayer, this );
  // The modal dialog runs its own event loop, in which the layer can be deleted; the guarded
  // pointer is null then.
  if ( dialog.exec() != QDialog::Accepted || !mTableLayer )
    return;

  const SkrField field = dialog.field();
  // Every path from here must either end the command, which keeps it as one undo step, or destroy
  // it, which leaves no empty step behind.
  mTableLayer->beginEditCommand( tr( "Attribute added" ) );
  if ( mTableLayer->addAttribute( field ) )
  {
    mTableLayer->endEditCommand();
  }
  else
  {
    SkrShownText::critical( nullptr, tr( "Attribute Error" ),
                            tr( "The attribute %1 could not be added to the layer" ).arg( field.name() ) );
    mTableLayer->destroyEditCommand();
  }
  reloadAllCells();
}

// Deletes the fields one by one inside a single edit command and returns true if at least one
// went. With indexes 2 and 5, where the layer refuses 5, the command is kept, the result is true
// and failed holds the name of field 5, or the text "5" if that name is empty. The caller must
// have checked mTableLayer.
bool SkrAttributeTableDialog::deleteAttributes( const QList<int> &indexes, QStringList &failed )
{
  failed.clear();
  // names first: the fields are gone afterwards
  QStringList names;
  for ( int idx : indexes )
    names << mTableLayer->pendingFields().value( idx ).name();

  mTableLayer->beginEditCommand( tr( "Deleted attribute" ) );
  bool deleted = false;
  for ( int i = 0; i < indexes.size(); ++i )
  {
    if ( mTableLayer->deleteAttribute( indexes.at( i ) ) )
      deleted = true;
    else
      failed << ( names.at( i ).isEmpty() ? QString::number( indexes.at( i ) ) : names.at( i ) );
  }
  if ( deleted )
    mTableLayer->endEditCommand();
  else
    mTableLayer->destroyEditCommand();
  return deleted;
}

void SkrAttributeTableDialog::on_mRemoveAttribute_clicked()
{
  if ( !mTableLayer )
    return;

  SkrDelAttrDialog dialog( mTableLayer );
  if ( dialog.exec() != QDialog::Accepted || !mTableLayer )
    return;

  const QList<int> indexes = dialog.selectedFieldIndexes();
  if ( indexes.isEmpty() )
    return;

  QStringList failed;
  // False means that no field went at all; a partial success returns true and is told by the list
  // of failed names.
  if ( !deleteAttributes( indexes, failed ) )
  {
    SkrShownText::critical( nullptr, tr( "Attribute Error" ), tr( "The attribute(s) could not be deleted" ) );
  }
  else if ( !failed.isEmpty() )
  {
    // the others are gone: say which stayed
    SkrShownText::warning( nullptr, tr( "Attribute Error" ),
                           tr( "These attributes could not be deleted: %1" ).arg( failed.join( QStringLiteral( ", " ) ) ) );
  }
  reloadAllCells();
}

void SkrAttributeTableDialog::on_mOpenFieldCalculator_clicked()
{
  if ( !mTableLayer )
    return;
  SkrFieldCalculator calc( mTableLayer );
  calc.exec();
  // a run adds its field and writes values with the layer's signals held back
  reloadAllCells();
}

void SkrAttributeTableDialog::on_mDeleteSelectedButton_clicked()
{
  if ( SkerryApp::instance() && mTableLayer )
    SkerryApp::instance()->deleteSelected( mTableLayer, this );
}

void SkrAttributeTableDialog::addFeature()
{
  if ( !mTableLayer || !mTableLayer->isEditable() )
    return;

  SkrFeature f( 0 );
  const SkrFieldMap &fields = mTableLayer->pendingFields();
  SkrVectorDataProvider *provider = mTableLayer->dataProvider();
  // Each field gets an entry, so the form starts from the provider's defaults, or from null values
  // without a provider.
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    f.addAttribute( it.key(), provider ? provider->defaultValue( it.key() ) : QVariant() );

  // The feature lives on this stack, hence false for ownership: the form writes into it on OK but
  // must not delete it.
  SkrAttributeDialog *form = new SkrAttributeDialog( mTableLayer, &f, false );
  // exec() returns 1, the value of QDialog::Accepted, when no dialog could be built; the feature
  // is then added with its default values.
  const bool accepted = form->exec() == QDialog::Accepted;
  delete form;
  if ( !accepted || !mTableLayer )
    return;

  mTableLayer->beginEditCommand( tr( "Geometryless feature added" ) );
  if ( mTableLayer->addFeature( f ) )
  {
    mTableLayer->endEditCommand();
    reloadAllCells();
  }
  else
  {
    mTableLayer->destroyEditCommand();
  }
}

void SkrAttributeTableDialog::on_mHelpButton_clicked()
{
  SkrContextHelp::run( metaObject()->className() );
}

//
// selection commands
//

void SkrAttributeTableDialog::on_mRemoveSelectionButton_clicked()
{
  // The buttons of this group change the layer alone; the table follows through its
  // selectionChanged signal and updateSelectionFromLayer().
  if ( mTableLayer )
    mTableLayer->removeSelection( true );
}

void SkrAttributeTableDialog::on_mInvertSelectionButton_clicked()
{
  if ( mTableLayer )
    mTableLayer->invertSelection();
}

void SkrAttributeTableDialog::on_mCopySelectedRowsButton_clicked()
{
  if ( SkerryApp::instance() && mTableLayer )
    SkerryApp::instance()->editCopy( mTableLayer );
}

void SkrAttributeTableDialog::on_mZoomMapToSelectedRowsButton_clicked()
{
  if ( SkerryApp::instance() && SkerryApp::instance()->mapCanvas() && mTableLayer )
    SkerryApp::instance()->mapCanvas()->zoomToSelected( mTableLayer );
}

void SkrAttributeTableDialog::on_mPanMapToSelectedRowsButton_clicked()
{
  if ( SkerryApp::instance() && SkerryApp::instance()->mapCanvas() && mTableLayer )
    SkerryApp::instance()->mapCanvas()->panToSelected( mTableLayer );
}

//
// row context menu
//

void SkrAttributeTableDialog::viewWillShowContextMenu( QMenu *menu, QModelIndex atIndex )
{
  if ( !menu || !mTableLayer || !atIndex.isValid() )
    return;
  // The menu opens on a filter model index, but the entries hand theirs to the table model, which
  // cannot use an index of another model.
  const QModelIndex sourceIndex = mTableFilterModel->mapToSource( atIndex );
  if ( !sourceIndex.isValid() )
    return;

  SkrAttributeAction *actions = mTableLayer->actions();
  if ( actions->size() > 0 )
  {
    QAction *heading = menu->addAction( tr( "Run action" ) );
    heading->setEnabled( false );
    for ( int i = 0; i < actions->size(); ++i )
    {
      const SkrAction &action = actions->at( i );
      // Skipped actions still use up a number, because executeAction() gets the position in the
      // layer's full list: if the second of three cannot run, the entries carry 0 and 2.
      if ( !action.runable() )
        continue;
      // The menu shows a QAction of its own, made by addAction(); this object only receives its
      // trigger and holds the row.
      SkrAttributeTableAction *entry = new SkrAttributeTableAction( action.name(), mView, mTableModel, i, sourceIndex );
      menu->addAction( action.name(), entry, &SkrAttributeTableAction::execute );
    }
  }

  SkrAttributeTableAction *formAction = new SkrAttributeTableAction( tr( "Open form" ), mView, mTableModel, -1, sourceIndex );
  menu->addAction( tr( "Open form" ), formAction, &SkrAttributeTableAction::featureForm );
}

//
// search
//

void SkrAttributeTableDialog::fillColumnBox()
{
  columnBox->clear();
  if ( !mTableLayer )
    return;
  const SkrFieldMap &fields = mTableLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    if ( mTableLayer->editType( it.key() ) != SkrVectorLayer::Hidden )
      columnBox->addItem( it.value().name() );
  }
  // findText() returns -1 when the display field is hidden and so not in the box, which leaves the
  // box without a choice.
  columnBox->setCurrentIndex( columnBox->findText( mTableLayer->displayField(), Qt::MatchExactly | Qt::MatchCaseSensitive ) );
}

// Builds the filter for one field from typed text. Numeric fields are compared with =, others by a
// pattern that finds the text anywhere: 12 in an integer field ends in = '12', while it's in a
// text field, without case, ends in ILIKE '%it''s%'. Doubling the quote keeps it from ending the
// literal.
QString SkrAttributeTableDialog::quickSearchExpression( SkrVectorLayer *layer, const QString &fieldName, const QString &value,
    bool caseSensitive )
{
  const int fieldIndex = layer ? layer->fieldNameIndex( fieldName ) : -1;
  const SkrField field = layer ? layer->pendingFields().value( fieldIndex ) : SkrField();
  const QVariant::Type type = field.type();
  const bool numeric = type == QVariant::Int || type == QVariant::UInt || type == QVariant::LongLong
                       || type == QVariant::ULongLong || type == QVariant::Double;
  const QString textOperator = caseSensitive ? QStringLiteral( "LIKE" ) : QStringLiteral( "ILIKE" );

  const QString nullText = QSettings().value( QStringLiteral( "skerry/nullValue" ), QStringLiteral( "NULL" ) ).toString();
  // Typing exactly the text that stands for null, NULL by default, searches for null values in any
  // type of field, text fields included.
  if ( value == nullText )
    return QStringLiteral( "%1 IS NULL" ).arg( SkrExpression::quotedColumnRef( fieldName ) );

  QString quoted = value;
  quoted.replace( QLatin1String( "'" ), QLatin1String( "''" ) );
  if ( !numeric )
    quoted = QStringLiteral( "%" ) + quoted + QStringLiteral( "%" );
  // A single arg() call fills all places in one pass. The text 2 has become %2% by now, which
  // chained calls could take for a place marker.
  return QStringLiteral( "%1 %2 '%3'" ).arg( SkrExpression::quotedColumnRef( fieldName ),
         numeric ? QStringLiteral( "=" ) : textOperator, quoted );
}

void SkrAttributeTableDialog::search()
{
  runSearch( quickSearchExpression( mTableLayer, columnBox->currentText(), query->displayText(), cbxCaseSensitive->isChecked() ) );
}

void SkrAttributeTableDialog::on_mAdvancedSearchButton_clicked()
{
  SkrSearchQueryBuilder builder( mTableLayer, this );
  builder.setSearchString( query->displayText() );
  if ( builder.exec() == QDialog::Accepted )
    runSearch( builder.searchString() );
}

void SkrAttributeTableDialog::runSearch( const QString &expression )
{
  if ( !mTableLayer )
    return;

  SkrExpression search( expression );
  if ( search.hasParserError() )
  {
    SkrShownText::critical( this, tr( "Parsing error" ), search.parserErrorString() );
    return;
  }

  if ( !search.prepare( mTableLayer->pendingFields() ) )
    SkrShownText::critical( this, tr( "Evaluation error" ), search.evalErrorString() );

  // Geometries are read from the layer only if the expression uses them.
  const bool fetchGeom = search.needsGeometry();

  QApplication::setOverrideCursor( Qt::WaitCursor );
  stopCanvasRendering();

  mSelectedIds.clear();
  auto evaluate = [this, &search]( SkrFeature & f ) -> bool
  {
    const QVariant value = search.evaluate( &f );
    // A result counts as a match when it converts to a non-zero integer, so null and text that is
    // no number do not match. The lambda returns false at the first evaluation error, which ends
    // either loop below.
    if ( value.toInt() != 0 )
      mSelectedIds.insert( f.id() );
    return !search.hasEvalError();
  };

  // Looks only at features selected now. As the matches replace the selection at the end, repeated
  // searches of this kind narrow it step by step.
  if ( cbxSearchSelectedOnly->isChecked() )
  {
    SkrFeatureList selected = mTableLayer->selectedFeatures();
    for ( SkrFeature &f : selected )
    {
      if ( !evaluate( f ) )
        break;
    }
  }
  else
  {
    // select() sets up the pass and nextFeature() walks it. The position is kept in the layer, so
    // another select() on it inside the loop would disturb the search.
    mTableLayer->select( mTableLayer->pendingAllAttributesList(), SkrRectangle(), fetchGeom, false );
    SkrFeature f;
    while ( mTableLayer->nextFeature( f ) )
    {
      if ( !evaluate( f ) )
        break;
    }
  }

  // Undone before any message box opens, which would otherwise appear under the wait cursor. Each
  // setOverrideCursor() needs exactly one restore.
  QApplication::restoreOverrideCursor();

  if ( search.hasEvalError() )
  {
    SkrShownText::critical( this, tr( "Error during search" ), search.evalErrorString() );
    return;
  }

  // The layer announces the change while this call runs, so updateSelectionFromLayer() has
  // highlighted the rows by the time it returns. Other listeners run too, hence the new test of
  // the layer pointer.
  mTableLayer->setSelectedFeatures( mSelectedIds );
  if ( !mTableLayer )
    return;

  // Set after the selection, because refreshWindowTitle() has just written the usual title during
  // that update. A docked table shows the title of its dock.
  QWidget *target = mTableDock ? static_cast<QWidget *>( mTableDock.data() ) : this;
  if ( !mSelectedIds.isEmpty() )
    target->setWindowTitle( tr( "Attribute table - %1 (%n matching features)", "matching features", mSelectedIds.size() )
                            .arg( mTableLayer->name() ) );
  else
    target->setWindowTitle( tr( "Attribute table - %1 (No matching features)" ).arg( mTableLayer->name() ) );

  mView->setFocus();
}

//
// row selection
//

SkrFeatureId SkrAttributeTableDialog::viewRowId( int row ) const
{
  // Sorting and filtering make view rows differ from table model rows, so the row goes through
  // mapToSource(). A row that does not exist gives 0.
  const QModelIndex sourceIndex = mTableFilterModel->mapToSource( mTableFilterModel->index( row, 0 ) );
  return sourceIndex.isValid() ? mTableModel->rowToId( sourceIndex.row() ) : 0;
}

void SkrAttributeTableDialog::updateRowPressed( int index )
{
  // updateRowSelection() leaves the view in NoSelection mode so that clicks on cells do not change
  // the selected rows. The press lifts this, since dragging and selectRow() need a mode that
  // allows selecting.
  mView->setSelectionMode( QAbstractItemView::ExtendedSelection );
  mPressedHeaderRow = index;
}

void SkrAttributeTableDialog::updateRowSelection( int index )
{
  const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
  // The modifiers are compared as a whole, so Ctrl and Shift held together match neither and act
  // as a plain click.
  const bool ctrl = modifiers == Qt::ControlModifier;
  const bool shift = modifiers == Qt::ShiftModifier;

  // A press on row 7 released on row 3 selects rows 3 to 7, and row 3 becomes the start for a
  // later Shift click.
  if ( index != mPressedHeaderRow )
  {
    // dragged across the header
    const int first = std::min( index, mPressedHeaderRow );
    const int last = std::max( index, mPressedHeaderRow );
    mLastHeaderRow = index;
    updateRowSelection( first, last, 3 );
    refreshWindowTitle();
    mView->setSelectionMode( QAbstractItemView::NoSelection );
    return;
  }

  if ( shift )
  {
    SkrDebug( QStringLiteral( "shift" ) );
    // mLastHeaderRow stays as it is, so further Shift clicks start from the same row: from row 4,
    // a click on 9 selects 4 to 9 and a following one on 2 selects 2 to 4.
    updateRowSelection( std::min( mLastHeaderRow, index ), std::max( mLastHeaderRow, index ), 1 );
  }
  else if ( ctrl )
  {
    SkrDebug( QStringLiteral( "ctrl" ) );
    updateRowSelection( index, index, 2 );
    mLastHeaderRow = index;
  }
  else
  {
    updateRowSelection( index, index, 0 );
    mLastHeaderRow = index;
  }
  mView->setSelectionMode( QAbstractItemView::NoSelection );
  refreshWindowTitle();
}

// Applies a header click to the view, mSelectedIds and the layer. clickType is 0 for a plain
// click, 1 for Shift, 2 for Ctrl and 3 for a drag; 1 and 3 need first <= last, as the loop over
// the rows runs upwards.
void SkrAttributeTableDialog::updateRowSelection( int first, int last, int clickType )
{
  if ( !mTableLayer )
    return;

  // the announcements of the changes made here are not for this window
  disconnect( mTableLayer, &SkrVectorLayer::selectionChanged, this, &SkrAttributeTableDialog::updateSelectionFromLayer );

  const SkrFeatureId id = viewRowId( first );
  const bool contained = mSelectedIds.contains( id );

  if ( clickType == 0 )
  {
    // A plain click on the only selected row changes nothing and so causes no needless
    // announcement.
    if ( !( mSelectedIds.size() == 1 && contained ) )
    {
      mView->setCurrentIndex( mTableFilterModel->index( first, 0 ) );
      mView->selectRow( first );
      mSelectedIds.clear();
      mSelectedIds.insert( id );
      mTableLayer->removeSelection( true );
      mTableLayer->select( id, true );
    }
  }
  else
  {
    if ( clickType == 1 || clickType == 3 )
    {
      SkrFeatureIds range;
      for ( int row = first; row <= last; ++row )
        range.insert( viewRowId( row ) );
      // The range replaces the former selection instead of adding to it; only a Ctrl click keeps
      // the other rows.
      mSelectedIds = range;
    }
    else if ( clickType == 2 )
    {
      if ( contained )
        mSelectedIds.remove( id );
      else
        mSelectedIds.insert( id );
    }
    updateSelection();
    mTableLayer->setSelectedFeatures( mSelectedIds );
  }

  // Listeners may have made the layer go, so it is tested again. The unique connection prevents a
  // second link, which would run the update twice per change.
  if ( mTableLayer )
    connect( mTableLayer, &SkrVectorLayer::selectionChanged, this, &SkrAttributeTableDialog::updateSelectionFromLayer, Qt::UniqueConnection );
}

void SkrAttributeTableDialog::updateSelection()
{
  // view rows of the selected features, merged into runs of neighbouring rows
  QVector<int> rows;
  rows.reserve( mSelectedIds.size() );
  for ( SkrFeatureId id : qAsConst( mSelectedIds ) )
  {
    // Features that are not in the table, or whose row the filter hides, get no highlight but stay
    // in mSelectedIds.
    const int row = mTableModel->idToRow( id );
    if ( row < 0 )
      continue;
    const QModelIndex viewIndex = mTableFilterModel->mapFromSource( mTableModel->index( row, 0 ) );
    if ( viewIndex.isValid() )
      rows << viewIndex.row();
  }
  // The ids come from a set in no useful order, while the merging below compares each row with the
  // next one.
  std::sort( rows.begin(), rows.end() );

  QItemSelection selection;
  const int lastColumn = std::max( 0, mTableFilterModel->columnCount() - 1 );
  // Rows 1, 2, 3 and 7 become two ranges, 1 to 3 and 7 to 7. Merging keeps the selection small
  // when thousands of neighbouring rows are selected.
  for ( int i = 0; i < rows.size(); )
  {
    int j = i;
    while ( j + 1 < rows.size() && rows.at( j + 1 ) <= rows.at( j ) + 1 )
      ++j;
    selection.append( QItemSelectionRange( mTableFilterModel->index( rows.at( i ), 0 ), mTableFilterModel->index( rows.at( j ), lastColumn ) ) );
    i = j + 1;
  }

  // Selecting on the model directly works in any selection mode of the view, NoSelection included.
  mRowSelectionModel->select( selection, QItemSelectionModel::ClearAndSelect );
  // QAbstractItemView::setModel() gives a view a fresh selection model, so this is tested each
  // time and not just once.
  if ( mView->selectionModel() != mRowSelectionModel )
    mView->setSelectionModel( mRowSelectionModel );
  refreshWindowTitle();
}

void SkrAttributeTableDialog::updateSelectionFromLayer()
{
  SkrDebug( QStringLiteral( "updateFromLayer" ) );
  if ( !mTableLayer )
    return;
  mSelectedIds = mTableLayer->selectedFeaturesIds();
  // With unselected rows hidden, the selection decides which rows exist in the view, so the filter
  // runs again before updateSelection() maps ids to view rows.
  if ( cbxShowSelectedOnly->isChecked() )
    mTableFilterModel->invalidate();
  updateSelection();
}

void SkrAttributeTableDialog::on_cbxShowSelectedOnly_toggled( bool theFlag )
{
  // The flag alone changes nothing on screen: invalidate() applies it, and as this renumbers the
  // view rows, the highlight is worked out anew.
  mTableFilterModel->mHideUnselected = theFlag;
  mTableFilterModel->invalidate();
  updateSelection();
}

void SkrAttributeTableDialog::on_mSelectedToTopButton_clicked()
{
  // a sorted table shows rows by their values: back to the layer's order first
  if ( mView->horizontalHeader()->sortIndicatorSection() >= 0 )
    mView->sortByColumn( -1, Qt::AscendingOrder );

  int n = 0;
  mTableModel->incomingChangeLayout();
  // A copy, so the loop does not depend on mSelectedIds staying unchanged while the model is
  // rearranged.
  const SkrFeatureIds selected = mSelectedIds;
  for ( SkrFeatureId id : selected )
  {
    // Each selected feature trades places with the one now in view row n, looked up anew because
    // earlier swaps moved rows. Ids 10, 11, 12, 13 with 12 and 13 selected, taken in that order,
    // become 12, 11, 10, 13 and then 12, 13, 10, 11.
    const SkrFeatureId idOfRow = viewRowId( n );
    mTableModel->swapRows( idOfRow, id );
    ++n;
  }
  // A model reset clears the selection model, so the highlight has to be set again afterwards.
  mTableModel->resetModel();
  updateSelection();
}
