#ifndef SKRMIMEDATAUTILS_H
#define SKRMIMEDATAUTILS_H

#include <QList>
#include <QString>

#include "skerry_core_export.h"

class QMimeData;
class SkrLayerItem;

/**
 * The drag-and-drop form of layers: a list of layer descriptions (layer type, provider,
 * name, URI) under the MIME type "application/x-vnd.skerry.skerry.uri". The browser makes
 * it from its layer items; the map canvas (main window) and the layer tree take it.
 */
class SKERRY_CORE_EXPORT SkrMimeDataUtils
{
  public:
    //! One layer of a list.
    struct SKERRY_CORE_EXPORT Uri
    {
      Uri() = default;
      //! The description of the layer of \a layer.
      explicit Uri( const SkrLayerItem *layer );
      //! Reads the encoded form \a encoded (see data()); an entry that is not one gives an invalid Uri.
      explicit Uri( const QString &encoded );

      //! The encoded form: the four fields joined with ":", where "\" and ":" in a field are escaped with "\".
      QString data() const;
      //! Whether the layer type, provider and URI are set.
      bool isValid() const;

      //! "vector" or "raster".
      QString layerType;
      QString providerKey;
      QString name;
      QString uri;
    };
    typedef QList<Uri> UriList;

    //! "application/x-vnd.skerry.skerry.uri".
    static QString mimeType();

    //! New MIME data (owned by the caller) carrying \a layers.
    static QMimeData *encodeUriList( const UriList &layers );
    //! Whether \a data carries a layer list.
    static bool isUriList( const QMimeData *data );
    //! The valid layers of \a data, in order; empty for data without a list or with a damaged one.
    static UriList decodeUriList( const QMimeData *data );
};

#endif // SKRMIMEDATAUTILS_H
