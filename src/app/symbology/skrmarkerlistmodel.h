#ifndef SKRMARKERLISTMODEL_H
#define SKRMARKERLISTMODEL_H

#include <QAbstractListModel>
#include <QStringList>

/**
 * The markers of the marker catalogue as a list: each row shows the marker's preview as
 * its icon and has the marker's name as tool tip and user data, and no text.
 */
class SkrMarkerListModel : public QAbstractListModel
{
  public:
    //! A model of \a markers (names of the marker catalogue).
    SkrMarkerListModel( const QStringList &markers, QObject *parent = nullptr );
    ~SkrMarkerListModel() override;

    int rowCount( const QModelIndex &parent = QModelIndex() ) const override;
    QVariant data( const QModelIndex &index, int role = Qt::DisplayRole ) const override;

    //! The preview of marker \a name, drawn once per process and kept in the pixmap cache.
    static QPixmap markerPreview( const QString &name );

  private:
    QStringList mMarkers;
};

#endif // SKRMARKERLISTMODEL_H
