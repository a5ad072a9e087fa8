/*
 * Shows one table row per sublayer description and reports which rows the user selected.
 * fillSublayerTable() passes each description through splitDescription() and puts the parts into
 * the columns; the selection can then be read as layer names or as row numbers. Sublayers may
 * share a name, and then only selectedRows() tells them apart.
 */
#include "skrogrsublayersdialog.h"

#include "skrcontexthelp.h"

#include <QPushButton>
#include <QSettings>
#include <QTreeWidgetItem>

namespace
{
  const char *SUBLAYERS_GEOMETRY_KEY = "/Windows/OGRSubLayers/geometry";
  //! Columns of a description: id, name, feature count, geometry type.
  const int COLUMN_COUNT = 4;
  const int NAME_COLUMN = 1;
}

SkrOGRSublayersDialog::SkrOGRSublayersDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );

  layersTable->setHeaderLabels( QStringList() << tr( "Layer ID" ) << tr( "Layer name" )
                                << tr( "Nb of features" ) << tr( "Geometry type" ) );

  setWhatsThis( tr( "The data source holds several layers. Select the ones to add to the map "
                    "(several rows with Ctrl or Shift) and press OK; each becomes a layer of its own." ) );

  QSettings settings;
  // Without a stored value the byte array is empty, and restoreGeometry() leaves the default size
  // and position.
  restoreGeometry( settings.value( SUBLAYERS_GEOMETRY_KEY ).toByteArray() );
}

SkrOGRSublayersDialog::~SkrOGRSublayersDialog()
{
  QSettings settings;
  settings.setValue( SUBLAYERS_GEOMETRY_KEY, saveGeometry() );
}

QStringList SkrOGRSublayersDialog::splitDescription( const QString &description, const QString &delimiter )
{
  QStringList parts = description.split( delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive );
  // A description of four parts or fewer is returned as it was split. An empty delimiter is
  // excluded because it splits between single characters.
  if ( parts.size() > COLUMN_COUNT && !delimiter.isEmpty() )
  {
    // id and the two trailing columns never hold the delimiter: the name does
    const int nameParts = parts.size() - ( COLUMN_COUNT - 1 );
    // With ":" as delimiter, "0:a:b:12:Point" has five parts, so nameParts is 5 - 3 = 2. The name
    // becomes "a:b" and the result is 0, a:b, 12, Point.
    const QString name = parts.mid( NAME_COLUMN, nameParts ).join( delimiter );
    parts = QStringList() << parts.at( 0 ) << name << parts.mid( NAME_COLUMN + nameParts );
  }
  return parts;
}

void SkrOGRSublayersDialog::fillSublayerTable( const QStringList &list, const QString &delimiter )
{
  for ( const QString &description : list )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( splitDescription( description, delimiter ) );
    layersTable->addTopLevelItem( item );
  }

  // The columns are sized after all rows are in, so that the new contents count towards the width.
  for ( int i = 0; i < layersTable->columnCount(); ++i )
    layersTable->resizeColumnToContents( i );

  layersTable->setColumnWidth( NAME_COLUMN, layersTable->columnWidth( NAME_COLUMN ) + 10 );
}

QStringList SkrOGRSublayersDialog::selectedSublayerNames()
{
  QStringList names;
  const QList<QTreeWidgetItem *> selected = layersTable->selectedItems();
  for ( const QTreeWidgetItem *item : selected )
    names << item->text( NAME_COLUMN );
  return names;
}

QList<int> SkrOGRSublayersDialog::selectedRows() const
{
  QList<int> rows;
  // Walking the table from the top gives ascending row numbers, whatever order the rows were
  // clicked in.
  for ( int i = 0; i < layersTable->topLevelItemCount(); ++i )
  {
    if ( layersTable->topLevelItem( i )->isSelected() )
      rows << i;
  }
  return rows;
}

void SkrOGRSublayersDialog::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}
