/*
 * Edits a list of attribute actions in a table that serves as a working copy. loadActionTable()
 * fills the rows from the layer's list, and apply() empties that list and rebuilds it from the
 * rows in their order. Between the two, selecting a row copies it into the editors, and inserting
 * or updating goes through storeAction(), which checks the input and keeps names apart. The table
 * holds the action type as the text shown in the type box, so the entries of that box must stand
 * in the order of the type codes.
 */
#include "skrattributeactiondialog.h"

#include "skrattributeaction.h"
#include "skrexpressionbuilderdialog.h"
#include "skrexpressionbuilderwidget.h"
#include "skrshowntext.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidgetItem>

#include <algorithm>

namespace
{
  // These values are the column positions in the table of the form, so both must keep the same
  // order.
  enum Column
  {
    TypeColumn = 0,
    NameColumn = 1,
    ActionColumn = 2,
    CaptureColumn = 3,
  };
}

SkrAttributeActionDialog::SkrAttributeActionDialog( SkrAttributeAction *actions, const SkrFieldMap &fields, QWidget *parent )
  : QWidget( parent )
  , mLayerActions( actions )
{
  setupUi( this );

  QHeaderView *header = attributeActionTable->horizontalHeader();
  header->setHighlightSections( false );
  header->setStretchLastSection( true );
  attributeActionTable->setColumnWidth( TypeColumn, 100 );
  attributeActionTable->setColumnWidth( NameColumn, 230 );
  attributeActionTable->setCornerButtonEnabled( false );

  connect( attributeActionTable, &QTableWidget::itemSelectionChanged, this, &SkrAttributeActionDialog::itemSelectionChanged );
  connect( actionName, &QLineEdit::textChanged, this, &SkrAttributeActionDialog::updateButtons );
  connect( actionAction, &QPlainTextEdit::textChanged, this, &SkrAttributeActionDialog::updateButtons );

  connect( moveUpButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::moveUp );
  connect( moveDownButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::moveDown );
  connect( removeButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::remove );
  connect( addDefaultActionsButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::addDefaultActions );
  connect( browseButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::browse );
  connect( insertButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::insert );
  connect( updateButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::update );
  connect( insertFieldButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::insertField );
  connect( insertExpressionButton, &QAbstractButton::clicked, this, &SkrAttributeActionDialog::insertExpression );

  // The signals are connected before this call, and its updateButtons() gives the buttons their
  // first state.
  loadActionTable();

  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    fieldComboBox->addItem( it.value().name() );
}

void SkrAttributeActionDialog::loadActionTable()
{
  // Dropping the rows deletes their items, so edits that were not applied are lost here.
  attributeActionTable->setRowCount( 0 );
  if ( mLayerActions )
  {
    for ( int i = 0; i < mLayerActions->size(); ++i )
    {
      const SkrAction &action = mLayerActions->at( i );
      insertActionRow( i, action.type(), action.name(), action.action(), action.capture() );
    }
  }
  updateButtons();
}

// A row equal to the row count appends; a smaller one pushes the rows from there on down. The row
// must exist before its items are set. The type code is used as an index into the type box, and
// only the resulting text is kept.
void SkrAttributeActionDialog::insertActionRow( int row, int type, const QString &name, const QString &action, bool capture )
{
  attributeActionTable->insertRow( row );

  QTableWidgetItem *typeItem = new QTableWidgetItem( actionType->itemText( type ) );
  // typeFromText() has to find this text again in apply(), so it must not be edited in the cell.
  typeItem->setFlags( typeItem->flags() & ~Qt::ItemIsEditable );
  attributeActionTable->setItem( row, TypeColumn, typeItem );

  attributeActionTable->setItem( row, NameColumn, new QTableWidgetItem( name ) );
  attributeActionTable->setItem( row, ActionColumn, new QTableWidgetItem( action ) );

  QTableWidgetItem *captureItem = new QTableWidgetItem();
  // The box in this cell only shows the state; it is changed through the capture check box of the
  // editors and storeAction().
  captureItem->setFlags( captureItem->flags() & ~( Qt::ItemIsEditable | Qt::ItemIsUserCheckable ) );
  captureItem->setCheckState( capture ? Qt::Checked : Qt::Unchecked );
  attributeActionTable->setItem( row, CaptureColumn, captureItem );

  updateButtons();
}

// selectedRows() reports only rows selected over their full width, so a single selected cell of a
// wider table counts as no selection.
int SkrAttributeActionDialog::selectedRow() const
{
  const QModelIndexList rows = attributeActionTable->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

int SkrAttributeActionDialog::typeFromText( const QString &text ) const
{
  for ( int i = 0; i < actionType->count(); ++i )
  {
    if ( actionType->itemText( i ) == text )
      return i;
  }
  return -1;
}

// Whole items change places, so flags and check state move along with the text. takeItem() gives
// up the table's ownership first; setItem() on an occupied cell would delete the item that is
// still needed.
void SkrAttributeActionDialog::swapRows( int row1, int row2 )
{
  const int columns = attributeActionTable->columnCount();
  for ( int column = 0; column < columns; ++column )
  {
    QTableWidgetItem *item1 = attributeActionTable->takeItem( row1, column );
    QTableWidgetItem *item2 = attributeActionTable->takeItem( row2, column );
    attributeActionTable->setItem( row1, column, item2 );
    attributeActionTable->setItem( row2, column, item1 );
  }
}

void SkrAttributeActionDialog::moveUp()
{
  const int row = selectedRow();
  // This covers both the first row and -1 for no selection.
  if ( row <= 0 )
    return;
  swapRows( row, row - 1 );
  // The selection follows the moved action, so repeated clicks carry the same action further up.
  attributeActionTable->selectRow( row - 1 );
}

void SkrAttributeActionDialog::moveDown()
{
  const int row = selectedRow();
  if ( row < 0 || row >= attributeActionTable->rowCount() - 1 )
    return;
  swapRows( row, row + 1 );
  attributeActionTable->selectRow( row + 1 );
}

// The path goes in at the cursor and replaces selected text. A cancelled file dialog returns an
// empty string and changes nothing.
void SkrAttributeActionDialog::browse()
{
  const QString action = QFileDialog::getOpenFileName( this, tr( "Select an action", "File dialog window title" ) );
  if ( !action.isEmpty() )
    actionAction->insertPlainText( action );
}

void SkrAttributeActionDialog::remove()
{
  int row = selectedRow();
  if ( row < 0 )
    return;
  attributeActionTable->removeRow( row );
  // The row that moved into the gap is selected next, or the new last row when the end was
  // removed. With three rows, removing row 2 leaves a count of 2 and selects row 1; removing the
  // only row gives -1 and selects nothing.
  if ( row >= attributeActionTable->rowCount() )
    row = attributeActionTable->rowCount() - 1;
  if ( row >= 0 )
    attributeActionTable->selectRow( row );
  updateButtons();
}

void SkrAttributeActionDialog::insert()
{
  // The row count lies one past the last row, which storeAction() takes as a request for a new
  // row.
  storeAction( attributeActionTable->rowCount() );
}

// This hides QWidget::update() for the class: calling it writes the editors into the table and
// does not ask for a repaint.
void SkrAttributeActionDialog::update()
{
  const int row = selectedRow();
  if ( row >= 0 )
    storeAction( row );
}

// Serves both insert() and update(). Nothing is written unless name and action text are both
// filled in, so a refused update leaves the row as it was.
void SkrAttributeActionDialog::storeAction( int row )
{
  const QString name = actionName->text();
  const QString action = actionAction->toPlainText();
  if ( name.isEmpty() || action.isEmpty() )
  {
    SkrShownText::warning( this, tr( "Missing Information" ),
                           tr( "To create an attribute action, you must provide both a name and the action to perform." ) );
    return;
  }

  const bool existing = row >= 0 && row < attributeActionTable->rowCount();
  // makeUniqueName() also looks at the row being updated. Without this comparison, saving the row
  // "Open file" under its old name would turn it into "Open file_1".
  QTableWidgetItem *nameItem = existing ? attributeActionTable->item( row, NameColumn ) : nullptr;
  // a row keeps its own name; any other row's name gets a number
  const QString uniqueName = nameItem && nameItem->text() == name ? name : makeUniqueName( name );

  if ( existing )
  {
    auto setText = [this, row]( int column, const QString & text )
    {
      QTableWidgetItem *item = attributeActionTable->item( row, column );
      if ( item )
        item->setText( text );
    };
    setText( TypeColumn, actionType->currentText() );
    setText( NameColumn, uniqueName );
    setText( ActionColumn, action );
    if ( QTableWidgetItem *captureItem = attributeActionTable->item( row, CaptureColumn ) )
      captureItem->setCheckState( captureCB->isChecked() ? Qt::Checked : Qt::Unchecked );
  }
  else
  {
    insertActionRow( row, actionType->currentIndex(), uniqueName, action, captureCB->isChecked() );
  }
}

// Compares names exactly, including case, and takes the first free number: with "Map" and "Map_1"
// present, "Map" becomes "Map_2". The search ends because a table of n rows can block at most n
// candidates.
QString SkrAttributeActionDialog::makeUniqueName( const QString &name ) const
{
  auto taken = [this]( const QString & candidate )
  {
    for ( int row = 0; row < attributeActionTable->rowCount(); ++row )
    {
      const QTableWidgetItem *item = attributeActionTable->item( row, NameColumn );
      if ( item && item->text() == candidate )
        return true;
    }
    return false;
  };

  if ( !taken( name ) )
    return name;
  for ( int suffix = 1;; ++suffix )
  {
    const QString candidate = name + QStringLiteral( "_" ) + QString::number( suffix );
    if ( !taken( candidate ) )
      return candidate;
  }
}

void SkrAttributeActionDialog::insertField()
{
  const QString field = fieldComboBox->currentText();
  if ( field.isEmpty() )
    return;
  // A field named AREA gives [% "AREA" %]: the marks enclose an expression, and the double quotes
  // make it a column reference.
  actionAction->insertPlainText( QStringLiteral( "[% \"%1\" %]" ).arg( field ) );
}

// The selected text becomes the starting expression, and the result replaces that selection,
// because the cursor still holds it when the text is inserted. Cancelling or returning an empty
// expression leaves the action text alone.
void SkrAttributeActionDialog::insertExpression()
{
  QString selection = actionAction->textCursor().selectedText();
  // a placeholder is edited as the expression inside it
  if ( selection.startsWith( QLatin1String( "[%" ) ) && selection.endsWith( QLatin1String( "%]" ) ) )
    selection = selection.mid( 2, selection.size() - 4 );

  SkrExpressionBuilderDialog dialog( mLayerActions ? mLayerActions->layer() : nullptr, selection, this );
  dialog.setWindowTitle( tr( "Insert expression" ) );
  if ( dialog.exec() != QDialog::Accepted )
    return;
  const QString expression = dialog.expressionBuilder()->expressionText();
  if ( !expression.isEmpty() )
    actionAction->insertPlainText( QStringLiteral( "[%" ) + expression + QStringLiteral( "%]" ) );
}

void SkrAttributeActionDialog::apply()
{
  if ( !mLayerActions )
    return;
  // The list is emptied before it is refilled, which is how removed, renamed and reordered rows
  // reach the layer.
  mLayerActions->clearActions();
  for ( int row = 0; row < attributeActionTable->rowCount(); ++row )
  {
    const QTableWidgetItem *typeItem = attributeActionTable->item( row, TypeColumn );
    const QTableWidgetItem *nameItem = attributeActionTable->item( row, NameColumn );
    const QTableWidgetItem *actionItem = attributeActionTable->item( row, ActionColumn );
    const QTableWidgetItem *captureItem = attributeActionTable->item( row, CaptureColumn );
    const QString name = nameItem ? nameItem->text() : QString();
    const QString action = actionItem ? actionItem->text() : QString();
    if ( name.isEmpty() || action.isEmpty() )
      continue;
    // a type the list does not know (it cannot come from the list) runs as a generic command
    const int type = std::max( 0, typeFromText( typeItem ? typeItem->text() : QString() ) );
    // The index in the type box is cast directly to the action type, so a reordered box would
    // change what kind of action is stored.
    mLayerActions->addAction( static_cast<SkrAction::ActionType>( type ), name, action,
                              captureItem && captureItem->checkState() == Qt::Checked );
  }
}

void SkrAttributeActionDialog::addDefaultActions()
{
  // The row counter starts at 0 and grows with each insertion, so the seven examples keep this
  // order and existing rows move down by seven. The placeholders name sample fields that the user
  // replaces with fields of the layer.
  int row = 0;
  insertActionRow( row++, SkrAction::Generic, tr( "Echo attribute's value" ),
                   QStringLiteral( "echo \"[% \"MY_FIELD\" %]\"" ), true );
  insertActionRow( row++, SkrAction::Generic, tr( "Run an application" ),
                   QStringLiteral( "ogr2ogr -f \"ESRI Shapefile\" \"[% \"OUTPUT_PATH\" %]\" \"[% \"INPUT_FILE\" %]\"" ), true );
  insertActionRow( row++, SkrAction::GenericPython, tr( "Get feature id" ),
                   QStringLiteral( "QtGui.QMessageBox.information(None, \"Feature id\", \"feature id is [% $id %]\")" ), false );
  insertActionRow( row++, SkrAction::GenericPython, tr( "Selected field's value (Identify features tool)" ),
                   QStringLiteral( "QtGui.QMessageBox.information(None, \"Current field's value\", \"[% $currentfield %]\")" ), false );
  insertActionRow( row++, SkrAction::GenericPython, tr( "Clicked coordinates (Run feature actions tool)" ),
                   QStringLiteral( "QtGui.QMessageBox.information(None, \"Clicked coords\", \"layer: [% $layerid %]\\ncoords: ([% $clickx %],[% $clicky %])\")" ), false );
  insertActionRow( row++, SkrAction::OpenUrl, tr( "Open file" ), QStringLiteral( "[% \"PATH\" %]" ), false );
  insertActionRow( row++, SkrAction::OpenUrl, tr( "Search on web based on attribute's value" ),
                   QStringLiteral( "https://duckduckgo.com/?q=[% \"ATTRIBUTE\" %]" ), false );
}

void SkrAttributeActionDialog::itemSelectionChanged()
{
  // When the selection is cleared the editors keep their text, so it can still be inserted as a
  // new action.
  const int row = selectedRow();
  if ( row >= 0 )
    showRowInEditors( row );
  updateButtons();
}

// Setting the texts fires textChanged and so runs updateButtons() along the way. An unknown type
// leaves the type box on its previous entry.
void SkrAttributeActionDialog::showRowInEditors( int row )
{
  const QTableWidgetItem *actionItem = attributeActionTable->item( row, ActionColumn );
  if ( !actionItem )
    return;
  const QTableWidgetItem *typeItem = attributeActionTable->item( row, TypeColumn );
  const int type = typeFromText( typeItem ? typeItem->text() : QString() );
  if ( type >= 0 )
    actionType->setCurrentIndex( type );
  const QTableWidgetItem *nameItem = attributeActionTable->item( row, NameColumn );
  actionName->setText( nameItem ? nameItem->text() : QString() );
  actionAction->setPlainText( actionItem->text() );
  const QTableWidgetItem *captureItem = attributeActionTable->item( row, CaptureColumn );
  captureCB->setChecked( captureItem && captureItem->checkState() == Qt::Checked );
}

// Runs after changes of the selection, the editors and the rows, since the button states depend on
// all three. With three rows and row 0 selected, moving down is possible and moving up is not.
void SkrAttributeActionDialog::updateButtons()
{
  const int row = selectedRow();
  const bool hasSelection = row >= 0;
  const bool validNewAction = !actionName->text().isEmpty() && !actionAction->toPlainText().isEmpty();

  moveUpButton->setEnabled( hasSelection && row > 0 );
  // The test for a selection is needed here: with three rows, -1 for no selection would also be
  // less than 2.
  moveDownButton->setEnabled( hasSelection && row < attributeActionTable->rowCount() - 1 );
  removeButton->setEnabled( hasSelection );
  insertButton->setEnabled( validNewAction );
  updateButton->setEnabled( hasSelection && validNewAction );
}
