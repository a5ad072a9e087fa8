#ifndef SKRFEATURE_H
#define SKRFEATURE_H

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstddef>

#include "skerry.h"
#include "skrfield.h"
#include "skerry_core_export.h"

class SkrGeometry;

//! Attribute values of a feature keyed by field index.
typedef QMap<int, QVariant> SkrAttributeMap;
//! A list of field indexes (e.g. the attributes to fetch).
typedef QList<int> SkrAttributeList;
//! A set of field indexes.
typedef QSet<int> SkrAttributeIds;
//! A set of feature ids.
typedef QSet<SkrFeatureId> SkrFeatureIds;
//! Changed attribute values: feature id -> (field index -> new value).
typedef QMap<SkrFeatureId, SkrAttributeMap> SkrChangedAttributesMap;
//! Geometries keyed by feature id.
typedef QMap<SkrFeatureId, SkrGeometry> SkrGeometryMap;

/**
 * One feature of a vector layer: a 64-bit id, a type name, an optional geometry that the
 * feature owns, and the attribute values keyed by field index.
 *
 * The valid flag tells whether a provider filled the feature (a new feature is not valid).
 * The dirty flag marks edits: changeAttribute(), deleteAttribute() and setGeometry() raise it,
 * clean() lowers it. Filling a feature (addAttribute(), setAttributeMap(), clearAttributeMap(),
 * setGeometryAndOwnership(), setGeometryFromWkb()) leaves it as it is.
 *
 * Copies are deep: a copy owns its own copy of the geometry.
 */
class SKERRY_CORE_EXPORT SkrFeature
{
  public:
    SkrFeature();
    explicit SkrFeature( SkrFeatureId id, const QString &typeName = QString() );
    SkrFeature( const SkrFeature &other );
    SkrFeature &operator=( const SkrFeature &other );
    ~SkrFeature();

    SkrFeatureId id() const { return mFid; }
    void setFeatureId( SkrFeatureId id ) { mFid = id; }

    const QString &typeName() const { return mTypeName; }
    void setTypeName( const QString &typeName ) { mTypeName = typeName; }

    //! Attribute values keyed by field index.
    const SkrAttributeMap &attributeMap() const { return mAttributes; }
    //! Replaces all attribute values.
    void setAttributeMap( const SkrAttributeMap &attributes );
    //! Removes all attribute values.
    void clearAttributeMap();
    //! Sets the value of field \a field while filling the feature.
    void addAttribute( int field, const QVariant &attr );
    //! As above, moving \a attr in; a value the feature already holds for \a field is replaced in place.
    void addAttribute( int field, QVariant &&attr );
    //! Removes the value of field \a field (an edit); nothing happens when there is none.
    void deleteAttribute( int field );
    //! Sets the value of field \a field as an edit (adds it when the feature has no value for it yet).
    void changeAttribute( int field, const QVariant &attr );

    //! Value of field \a field; an invalid variant when the feature has none.
    QVariant attribute( int field ) const;

    /**
     * Field definitions used to look attributes up by name. The feature keeps a copy;
     * providers and layers set their field map when they fill a feature.
     */
    void setFields( const SkrFieldMap &fields ) { mFields = fields; }
    const SkrFieldMap &fields() const { return mFields; }

    /**
     * Index of the field called \a name in the feature's field map, -1 when there is none.
     * An exact match wins; otherwise the first field whose name matches ignoring case.
     */
    int fieldNameIndex( const QString &name ) const;

    //! Value of the field called \a name; an invalid variant when the field or its value is missing.
    QVariant attribute( const QString &name ) const;

    //! The feature's geometry (owned by the feature), or null.
    SkrGeometry *geometry() { return mGeometry; }
    const SkrGeometry *geometry() const { return mGeometry; }

    /**
     * Hands the geometry over to the caller, who must delete it; the feature is left
     * without a geometry. Null when the feature has none.
     */
    SkrGeometry *geometryAndOwnership();

    //! Gives the feature a copy of \a geom.
    void setGeometry( const SkrGeometry &geom );
    //! Gives the feature \a geom, which it takes over and deletes; null removes the geometry.
    void setGeometry( SkrGeometry *geom );

    /**
     * Gives the feature a geometry made from \a length bytes of WKB at \a geom. The buffer
     * must have been allocated with new[]; it is taken over in every case. A null buffer, a
     * zero length or bytes that are not valid WKB leave the feature without a geometry.
     */
    void setGeometryAndOwnership( unsigned char *geom, size_t length );

    /**
     * Gives the feature a geometry read from a copy of \a length bytes of WKB at \a wkb,
     * which stay the caller's. The feature's geometry object and its storage are reused
     * where they fit, so reading features one after another into the same SkrFeature does
     * not allocate for each. A null buffer, a zero length or bytes that are not valid WKB
     * leave the feature without a geometry (false). Like filling, it leaves the dirty flag.
     */
    bool setGeometryFromWkb( const unsigned char *wkb, size_t length );

    bool isValid() const { return mValid; }
    void setValid( bool validity ) { mValid = validity; }

    //! Whether the feature was edited since construction or the last clean().
    bool isDirty() const { return mDirty; }
    //! Lowers the dirty flag.
    void clean() { mDirty = false; }

  private:
    SkrFeatureId mFid;
    QString mTypeName;
    SkrAttributeMap mAttributes;
    SkrFieldMap mFields;
    SkrGeometry *mGeometry = nullptr;
    bool mValid = false;
    bool mDirty = false;
};

//! A list of features.
typedef QList<SkrFeature> SkrFeatureList;

Q_DECLARE_METATYPE( SkrFeature )

#endif // SKRFEATURE_H
