#ifndef SKRCLIPBOARD_H
#define SKRCLIPBOARD_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrfield.h"

class SkrVectorLayer;

/**
 * The application's feature clipboard: copies of the features last copied or cut from a
 * vector layer, with that layer's fields and CRS.
 *
 * Every copy also puts the features on the system clipboard as tab-separated text, one line
 * of field names followed by one line per feature (the geometry as WKT first, unless the
 * setting "skerry/copyGeometryAsWKT" is off). A cell holding a tab, a line break or a double
 * quote is written between double quotes with its quotes doubled, as spreadsheets do, so the
 * text keeps one feature per line; parseText() reads it back.
 *
 * Reading never changes the contents: one copy can be pasted any number of times.
 */
class SkrClipboard
{
  public:
    SkrClipboard();
    virtual ~SkrClipboard();

    /**
     * Replaces the contents with the selected features of \a src, its pending fields and its
     * CRS, and puts their text on the system clipboard. Nothing happens for a null layer.
     */
    void replaceWithCopyOf( SkrVectorLayer *src );

    //! A copy of the features.
    SkrFeatureList copyOf();

    /**
     * A copy of the features with their geometries transformed from the clipboard's CRS to
     * \a destCRS. A feature whose geometry cannot be transformed is left out of the result (it
     * would land in the wrong place); its id goes to \a failedIds when given.
     */
    SkrFeatureList transformedCopyOf( SkrCoordinateReferenceSystem destCRS, SkrFeatureIds *failedIds = nullptr );

    //! The fields of the copied features (valid until the next copy).
    const SkrFieldMap &fields() const { return mFeatureFields; }
    //! Same as fields().
    const SkrFieldMap &fieldMap() const { return mFeatureFields; }

    //! The CRS of the copied features' geometries.
    SkrCoordinateReferenceSystem crs() const { return mCRS; }

    //! True when no feature is held.
    bool isEmpty() const;

    //! Whether the features were copied from the data source of \a layer (its provider and source).
    bool copiedFrom( const SkrVectorLayer *layer ) const;

    //! Removes the features; fields and CRS stay.
    void clear();

    //! Appends a copy of \a feature.
    void insert( SkrFeature &feature );

    /**
     * Puts \a data under \a mimeType on the system clipboard, with \a text as its plain-text
     * form when given; the previous contents of the system clipboard are replaced.
     */
    void setSystemClipboardData( const QString &mimeType, const QByteArray &data, const QString *text = nullptr );

    //! Whether the system clipboard offers data of \a mimeType.
    bool systemClipboardHasFormat( const QString &mimeType ) const;

    //! The system clipboard's data of \a mimeType; empty when it has none.
    QByteArray systemClipboardData( const QString &mimeType ) const;

    //! One cell of the clipboard text: \a value, quoted when it holds a tab, a line break or a quote.
    static QString textCell( const QString &value );

    /**
     * Splits clipboard text into lines of cells: cells end at tabs, lines at line feeds (a
     * carriage return before one is dropped), and a cell that starts with a double quote runs
     * to the closing quote, with doubled quotes read as one. Empty text gives no line.
     */
    static QList<QStringList> parseText( const QString &text );

  private:
    //! The text form of the contents.
    QString textForContents( bool withWkt ) const;

    SkrFeatureList mFeatureClipboard;
    SkrFieldMap mFeatureFields;
    SkrCoordinateReferenceSystem mCRS;
    //! The provider and the data source the features were copied from.
    QString mSourceProvider;
    QString mSource;
};

#endif // SKRCLIPBOARD_H
