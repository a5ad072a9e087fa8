#ifndef SKRPROJECTIONSELECTOR_H
#define SKRPROJECTIONSELECTOR_H

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

#include "skerry_gui_export.h"
#include "ui_skrprojectionselector.h"

class QTreeWidgetItem;

/**
 * A widget for choosing a coordinate reference system (CRS).
 *
 * The tree lists the CRSs of the system CRS database (srs.db) and the user's own ones
 * (the user database, ids from USER_CRS_START_ID on), grouped as user defined,
 * geographic and projected (by projection). The search field filters the tree by name,
 * authority id ("EPSG:32633") or id, and selects an exact match. The CRSs chosen last
 * are listed on top (setting "/UI/recentProjections").
 *
 * An OGC WMS CRS filter (setOgcWmsCrsFilter()) leaves only the CRSs whose authority ids
 * it holds.
 */
class SKERRY_GUI_EXPORT SkrProjectionSelector : public QWidget, private Ui::SkrProjectionSelectorBase
{
    Q_OBJECT

  public:
    explicit SkrProjectionSelector( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrProjectionSelector() override;

    //! Internal id (srs_id) of the selected CRS; 0 when none is selected.
    long selectedCrsId() const;
    //! Authority id of the selected CRS ("EPSG:4326", "USER:100001"); empty when none is selected.
    QString selectedAuthId() const;
    //! PROJ parameters of the selected CRS; empty when none is selected.
    QString selectedProj4String() const;
    //! Name of the selected CRS; empty when none is selected.
    QString selectedName() const;

    //! Ids of the CRSs chosen last, most recent first.
    QList<long> recentCrsIds() const;

    //! The number of CRSs listed (before any filter).
    int crsCount() const { return mItemsById.size(); }

    /**
     * Ids of the CRSs currently shown (neither filtered out by the search, the WMS filter
     * nor the deprecated check box), in tree order.
     */
    QList<long> visibleCrsIds() const;

  public slots:
    /**
     * Selects the CRS with internal id \a crsId. An id that is not listed (or is hidden
     * by the WMS filter) leaves nothing selected. Emits sridSelected() when the selection
     * changes.
     */
    void setSelectedCrsId( long crsId );
    //! Selects the CRS with authority id \a authId (any letter case).
    void setSelectedAuthId( const QString &authId );

    /**
     * Only CRSs whose authority ids are in \a crsFilter (any letter case) are offered; an
     * empty set offers all. A selection that the filter hides is cleared.
     */
    void setOgcWmsCrsFilter( const QSet<QString> &crsFilter );

    //! Filters the tree by \a text (see the class description).
    void setSearchText( const QString &text );

    //! Puts the selected CRS at the top of the recently used list (and stores the list).
    void pushProjectionToFront();

  signals:
    //! The selected CRS changed; \a srsId is its internal id as text ("0" for none).
    void sridSelected( const QString &srsId );
    //! The selected CRS was double-clicked (a dialog may accept on it).
    void crsActivated();

  private slots:
    void on_leSearch_textChanged( const QString &text );
    void on_cbxHideDeprecated_toggled( bool checked );
    void on_lstCoordinateSystems_currentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous );
    void on_lstCoordinateSystems_itemDoubleClicked( QTreeWidgetItem *item, int column );
    void on_lstRecent_currentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous );
    void on_lstRecent_itemDoubleClicked( QTreeWidgetItem *item, int column );

  private:
    enum Roles
    {
      SrsIdRole = Qt::UserRole,
      ParametersRole,
      DeprecatedRole,
    };

    //! Fills the tree from the system database.
    void loadSystemCrs();
    //! Fills the tree from the user's database.
    void loadUserCrs();
    //! Fills the recently used list from the settings.
    void loadRecent();
    //! Shows and hides rows by the search, the WMS filter and the deprecated box.
    void applyFilter();
    //! Whether the CRS of \a item is let through by the WMS filter.
    bool passesWmsFilter( const QTreeWidgetItem *item ) const;
    //! Whether the CRS of \a item matches the search text.
    bool matchesSearch( const QTreeWidgetItem *item ) const;
    //! Makes \a item (a CRS row, or null) the selection.
    void selectItem( QTreeWidgetItem *item );
    //! The selected CRS row, or null.
    QTreeWidgetItem *selectedItem() const;
    //! Adds a CRS row under \a parent.
    QTreeWidgetItem *addCrsItem( QTreeWidgetItem *parent, const QString &name, long srsId, const QString &authId,
                                 const QString &parameters, bool deprecated );

    QTreeWidgetItem *mUserNode = nullptr;
    QTreeWidgetItem *mGeographicNode = nullptr;
    QTreeWidgetItem *mProjectedNode = nullptr;
    QHash<long, QTreeWidgetItem *> mItemsById;
    QHash<QString, QTreeWidgetItem *> mItemsByAuthId;
    QSet<QString> mCrsFilter;
    QString mSearch;
    long mSelectedId = 0;
    bool mSyncingRecent = false;
};

#endif
