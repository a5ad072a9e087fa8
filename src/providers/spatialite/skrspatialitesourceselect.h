#ifndef SKRSPATIALITESOURCESELECT_H
#define SKRSPATIALITESOURCESELECT_H

#include <QDialog>
#include <QStringList>

#include "ui_skrspatialitesourceselectbase.h"

class QPushButton;

namespace SkrSpatiaLiteUtils
{
  class Connection;
}

/**
 * The dialog in which the user picks tables of a SpatiaLite database to add as layers.
 *
 * Databases are stored connections: the group "/SpatiaLite/connections/<name>" holds the
 * file under "sqlitepath"; "/SpatiaLite/connections/selected" remembers the last one.
 * Connecting lists the tables with their geometry columns (as geometry_columns registers
 * them) and the spatial views (as views_geometry_columns registers them); the search field
 * narrows the list. Add emits addDatabaseLayers() with one
 * data-source text per selected row and the provider key "spatialite".
 */
class SkrSpatiaLiteSourceSelect : public QDialog, private Ui::SkrSpatiaLiteSourceSelectBase
{
    Q_OBJECT

  public:
    explicit SkrSpatiaLiteSourceSelect( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrSpatiaLiteSourceSelect() override;

    //! The names of the stored connections, in the settings' order.
    static QStringList connectionNames();
    //! The data-source texts of the selected rows.
    QStringList selectedTables() const;
    //! The database of the last connect.
    QString connectedDatabase() const { return mDatabase; }

  public slots:
    //! Lists the tables of the current connection; false (with a message) when it cannot be read.
    bool connectToDatabase();
    //! Asks for an existing database file and stores a connection for it.
    void on_btnNew_clicked();
    void on_btnDelete_clicked();
    void on_btnConnect_clicked() { connectToDatabase(); }
    void on_mSearchTableEdit_textChanged( const QString &text );
    void on_cmbConnections_activated( int index );
    //! Emits addDatabaseLayers() for the selected rows.
    void addTables();

  signals:
    void addDatabaseLayers( const QStringList &layerPathList, const QString &providerKey );

  private:
    void populateConnectionList();
    void selectionChanged();
    //! Stores a connection to \a path under its file name; false (with a message) when it is no SpatiaLite database.
    bool addConnection( const QString &path );
    //! Lists the spatial views of the database \a connection is open on.
    void addSpatialViews( SkrSpatiaLiteUtils::Connection &connection );

    QPushButton *mAddButton = nullptr;
    QString mDatabase;
};

#endif // SKRSPATIALITESOURCESELECT_H
