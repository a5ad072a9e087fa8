#ifndef SKRPGSOURCESELECT_H
#define SKRPGSOURCESELECT_H

#include <QDialog>
#include <QStringList>

#include "skrpostgresconn.h"
#include "skrpostgresconnections.h"
#include "ui_skrpgsourceselectbase.h"

class QPushButton;
class QTreeWidgetItem;

/**
 * The dialog in which the user adds tables and views of a PostgreSQL database as layers.
 *
 * The connections are the stored ones (SkrPostgresConnections), made, edited and removed
 * here. Connecting lists what the database offers (SkrPostgresConn::supportedLayers()): one
 * row per geometry column and kind of geometry, with the key column to use (a choice for
 * views) and a filter, which the query builder helps to write. The search field narrows
 * the list. Add emits addDatabaseLayers() with one data source per selected row and the
 * provider key "postgres".
 *
 * "/skerry/addPostgisDC" (default false): a double click adds the row (and rows are chosen
 * in extended mode); otherwise a double click opens the query builder for the row.
 */
class SkrPgSourceSelect : public QDialog, private Ui::SkrPgSourceSelectBase
{
    Q_OBJECT

  public:
    //! Columns of the table list.
    enum Column
    {
      SchemaColumn,
      TableColumn,
      TypeColumn,
      GeometryColumn,
      SridColumn,
      KeyColumn,
      SqlColumn
    };

    explicit SkrPgSourceSelect( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrPgSourceSelect() override;

    //! The data sources of the selected rows (visible ones).
    QStringList selectedTables() const;
    //! The data source of the row \a item.
    QString layerUri( const QTreeWidgetItem *item ) const;
    //! The name of the connection the list was read from; empty before connecting.
    QString connectedName() const { return mConnectedName; }

  public slots:
    //! Lists the tables of the current connection; false (with a message) when it cannot be read.
    bool connectToDatabase();
    void on_btnConnect_clicked() { connectToDatabase(); }
    void on_btnNew_clicked();
    void on_btnEdit_clicked();
    void on_btnDelete_clicked();
    void on_btnBuildQuery_clicked();
    void on_cmbConnections_activated( int index );
    void on_mSearchTableEdit_textChanged( const QString &text );
    //! Emits addDatabaseLayers() for the selected rows.
    void addTables();
    //! Opens the query builder for the row \a item; its filter goes into the row.
    void setSql( QTreeWidgetItem *item );

  signals:
    void addDatabaseLayers( const QStringList &layerPathList, const QString &providerKey );

  private:
    void populateConnectionList();
    void selectionChanged();
    void itemDoubleClicked( QTreeWidgetItem *item, int column );
    //! The key column chosen in the row \a item.
    QString keyOf( const QTreeWidgetItem *item ) const;

    QPushButton *mAddButton = nullptr;
    QString mConnectedName;
    SkrPostgresConnections::Connection mConnection;
};

#endif // SKRPGSOURCESELECT_H
