#ifndef SKRVECTORDATAPROVIDER_H
#define SKRVECTORDATAPROVIDER_H

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>

#include "skerry.h"
#include "skrdataprovider.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrrectangle.h"
#include "skrvalueconversion.h"
#include "skerry_core_export.h"

class QTextCodec;
class SkrGeometry;

/**
 * Base of the vector data providers: reading, filtering, iterating and editing the features
 * and attributes of a vector data source.
 *
 * Reading follows one contract: select() names the attributes to fetch, an optional
 * rectangle filter, whether geometries are wanted and whether the filter tests the exact
 * geometry (useIntersect) or only its bounding box; each nextFeature() then fills the next
 * matching feature and returns true, until it returns false at the end. An empty (null)
 * rectangle selects every feature; an empty attribute list fetches no attributes. rewind()
 * starts the same selection again.
 *
 * Editing operations return false when the provider lacks the capability (the base lacks
 * all of them) or the change could not be made; the reasons go to errors().
 *
 * A subclass that overrides one addAttributes() overload should bring the other into
 * scope with a using declaration.
 */
class SKERRY_CORE_EXPORT SkrVectorDataProvider : public SkrDataProvider
{
    Q_OBJECT

  public:
    //! What a provider can do; capabilities() returns the union of the flags.
    enum Capability
    {
      NoCapabilities = 0,
      AddFeatures = 1,
      DeleteFeatures = 1 << 1,
      ChangeAttributeValues = 1 << 2,
      AddAttributes = 1 << 3,
      DeleteAttributes = 1 << 4,
      SaveAsShapefile = 1 << 5,
      CreateSpatialIndex = 1 << 6,
      SelectAtId = 1 << 7,
      ChangeGeometries = 1 << 8,
      SelectGeometryAtId = 1 << 9,
      RandomSelectGeometryAtId = 1 << 10,
      SequentialSelectGeometryAtId = 1 << 11,
      CreateAttributeIndex = 1 << 12,
      SetEncoding = 1 << 13,
    };

    //! The capabilities that make a layer editable.
    static constexpr int EditingCapabilities = AddFeatures | DeleteFeatures | ChangeAttributeValues |
                                               AddAttributes | DeleteAttributes | ChangeGeometries;

    //! One field type the data source supports natively, with the limits of its length and precision.
    struct SKERRY_CORE_EXPORT NativeType
    {
      NativeType( const QString &typeDesc, const QString &typeName, QVariant::Type type,
                  int minLen = 0, int maxLen = 0, int minPrec = 0, int maxPrec = 0 )
        : mTypeDesc( typeDesc )
        , mTypeName( typeName )
        , mType( type )
        , mMinLen( minLen )
        , mMaxLen( maxLen )
        , mMinPrec( minPrec )
        , mMaxPrec( maxPrec )
      {}

      QString mTypeDesc;
      QString mTypeName;
      QVariant::Type mType;
      int mMinLen;
      int mMaxLen;
      int mMinPrec;
      int mMaxPrec;
    };

    explicit SkrVectorDataProvider( QString uri = QString() );
    ~SkrVectorDataProvider() override;

    //! Kind of storage of the data source; "Generic vector file" in the base.
    virtual QString storageType() const;

    /**
     * Starts a selection of features (see the class description).
     * \param fetchAttributes indexes of the attributes to fetch
     * \param rect only features meeting this rectangle; an empty rectangle selects all
     * \param fetchGeometry whether the features get their geometry
     * \param useIntersect test the exact geometry against \a rect, not only its bounding box
     */
    virtual void select( SkrAttributeList fetchAttributes = SkrAttributeList(),
                         SkrRectangle rect = SkrRectangle(),
                         bool fetchGeometry = true,
                         bool useIntersect = false ) = 0;

    /**
     * How many selections were started on the provider so far. A reader that started one
     * (a layer iterating its features) sees from a change that someone else started another
     * meanwhile, which took its place: the provider now yields the features of that one.
     * Providers call selectionStarted() from select().
     */
    quint64 selectionGeneration() const { return mSelectionGeneration.load(); }

    //! Counts the features again and returns the count; the base returns featureCount().
    virtual long updateFeatureCount();

    /**
     * Fills \a feature with the feature of id \a featureId. The base selects all features
     * and searches them, which ends any selection in progress.
     */
    virtual bool featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry = true,
                              SkrAttributeList fetchAttributes = SkrAttributeList() );

    //! Fills \a feature with the next feature of the selection; false at the end.
    virtual bool nextFeature( SkrFeature &feature ) = 0;

    virtual Skerry::WkbType geometryType() = 0;
    /**
     * The geometry type of which every feature's geometry is: geometryType(), but for a layer
     * whose format declares single parts for features that may have several (a shapefile's
     * lines and polygons: GDAL declares them LineString and Polygon, and hands a feature of
     * several parts as a MultiLineString or MultiPolygon), for which it is the multi type (of
     * the same dimensions). A copy of the layer into a format whose layers hold geometries of
     * their one type declares this one (SkrVectorFileWriter::copyGeometryType()).
     */
    virtual Skerry::WkbType featureGeometryType();
    /**
     * Whether the geometries of the data source carry m values (measures) besides the x, y
     * and the z that geometryType() tells; false in the base.
     */
    virtual bool hasM();
    //! Number of features of the data source (with the subset filter applied).
    virtual long featureCount() = 0;
    virtual uint fieldCount() = 0;
    //! The fields keyed by field index.
    virtual const SkrFieldMap &fields() = 0;

    //! Comment of the data source; empty in the base.
    virtual QString dataComment() const;

    //! Restarts the current selection.
    virtual void rewind() = 0;

    /**
     * Restricts the following selections to the features meeting \a filter, an SQL condition
     * in OGR's attribute-filter dialect (see SkrOgrFilter), on top of the subset string; an
     * empty filter lifts it. Counts and extents are not affected. False when the provider
     * cannot filter this way (the base) or the data source refuses the filter; the selections
     * are then not filtered.
     */
    virtual bool setAttributeFilter( const QString &filter );

    /**
     * Smallest value of a field; an invalid variant for an unknown field or when there are
     * no non-null values. The base reads every feature (ending a selection in progress).
     */
    virtual QVariant minimumValue( int index );
    //! Largest value of a field; as minimumValue().
    virtual QVariant maximumValue( int index );

    /**
     * The distinct values of a field, in the order they are first met, at most \a limit of
     * them (all when negative); a null value counts once. The base reads every feature.
     */
    virtual void uniqueValues( int index, QList<QVariant> &uniqueValues, int limit = -1 );

    //! The values an enumeration field may take; the base has none and clears the list.
    virtual void enumValues( int index, QStringList &enumList );

    /**
     * Adds features; on success the provider writes the ids it gave them into \a flist.
     * The base cannot and returns false.
     */
    virtual bool addFeatures( SkrFeatureList &flist );
    virtual bool deleteFeatures( const SkrFeatureIds &id );

    /**
     * Adds fields given as name to native type name. Deprecated: use the list of fields.
     * The base turns the type names into fields through nativeTypes() and calls the other
     * overload; an unknown type name fails the whole call.
     */
    virtual bool addAttributes( const QMap<QString, QString> &attributes );
    virtual bool addAttributes( const QList<SkrField> &attributes );
    virtual bool deleteAttributes( const SkrAttributeIds &attributes );
    virtual bool changeAttributeValues( const SkrChangedAttributesMap &attr_map );
    //! Value a new feature gets for a field; an invalid variant in the base.
    virtual QVariant defaultValue( int fieldId );

    /**
     * Indexes of the fields that hold the key of the data source (its primary key columns
     * that are fields). A new feature made from another one (a piece of a split, a pasted
     * copy) leaves them to the data source, which gives it a key of its own. Empty in the base.
     */
    virtual SkrAttributeList pkAttributeIndexes();

    /**
     * Converts \a value into what field \a index stores (see SkrValueConversion): a variant
     * of the field's type, a null one for NULL. False, with the reason in \a reason, for an
     * unknown field and for a value the field cannot hold exactly: out of its range, not a
     * whole number for a whole-number field, too wide or too precise for the field's width
     * and precision, or text the data's encoding cannot write. The editing operations
     * refuse such values the same way before they write anything.
     */
    virtual bool convertToField( int index, const QVariant &value, QVariant &converted, QString &reason );
    virtual bool changeGeometryValues( SkrGeometryMap &geometry_map );
    virtual bool createSpatialIndex();
    virtual bool createAttributeIndex( int field );

    //! Union of the Capability flags the provider has; NoCapabilities in the base.
    virtual int capabilities() const;

    /**
     * Makes the data source ready to be written. A provider that reads its source without
     * the right to change it (so that looking at a file never writes to it) opens it again
     * for update here, and its capabilities() then say exactly what it can change. False,
     * with the reason in errors(), when the source cannot be written. True in the base.
     */
    virtual bool makeWritable();

    /**
     * Starts one transaction for all the changes of a layer's commit: the editing operations
     * that follow write into it, and endCommit() ends it. Returns false when the provider
     * has no such transaction (the base): each operation then writes on its own.
     */
    virtual bool beginCommit();

    /**
     * Ends the transaction of beginCommit(): commits it when \a success, rolls it back
     * otherwise, which leaves the data source as it was before beginCommit(). Returns
     * whether the changes were written; a commit the data source refuses is rolled back and
     * its reason recorded in errors(). The base returns \a success.
     */
    virtual bool endCommit( bool success );

    //! Sets the text encoding of the data ("System" for the locale's); unknown names fall back to the locale's.
    virtual void setEncoding( const QString &e );

    //! Indexes of all fields.
    virtual SkrAttributeList attributeIndexes();

    //! Whether the provider refuses features whose geometry type differs from the layer's; true in the base.
    virtual bool doesStrictFeatureTypeCheck() const;

    /**
     * What the features read since the last select() lost of their geometries to the forms
     * features hold (curves read as straight segments, empty geometries read as none), one
     * sentence each, for a writer to say; empty when nothing was lost (always, in the base).
     * Only a read counted (see GeometryFormCount) counts them: other reads (a draw) do not
     * pay for it, and say nothing.
     */
    virtual QStringList geometryFormsChanged() const;

    /**
     * Why the features the last select() read are not those of the data source, for a
     * writer that read them to refuse to write them: the read was refused (the source's
     * fields are no longer those the layer has), or another wrote the source while it was
     * read. Empty when the read gave the source's features (always, in the base).
     */
    virtual QString readRefusal() const { return QString(); }

    /**
     * A writer's read counts what it changes of the geometries: while the object lives, the
     * selections of \a provider (may be null) count them for geometryFormsChanged().
     */
    class SKERRY_CORE_EXPORT GeometryFormCount
    {
      public:
        explicit GeometryFormCount( SkrVectorDataProvider *provider );
        ~GeometryFormCount();
        GeometryFormCount( const GeometryFormCount & ) = delete;
        GeometryFormCount &operator=( const GeometryFormCount & ) = delete;

      private:
        QPointer<SkrVectorDataProvider> mProvider;
        bool mWasCounting = false;
    };

    //! The capabilities as a comma-separated text.
    QString capabilitiesString() const;

    //! Name of the text encoding in use.
    QString encoding() const;

    //! Index of the field called \a fieldName, -1 when there is none.
    int fieldNameIndex( const QString &fieldName );
    //! Field indexes by field name.
    QMap<QString, int> fieldNameMap();

    //! Whether features without geometry are delivered by selections with a rectangle.
    void enableGeometrylessFeatures( bool fetch );

    //! Field types the data source supports natively.
    const QList<NativeType> &nativeTypes() const;

    //! Deprecated: native type names with their variant types.
    QMap<QString, QVariant::Type> supportedNativeTypes() const;

    //! Whether some native type takes a field of \a field's type, length and precision.
    bool supportedType( const SkrField &field ) const;

    //! Encoding names the providers offer ("System" first).
    static const QStringList &availableEncodings();

    //! Orders two non-null attribute values: numbers by value, dates and times in time, the rest as text.
    static int compareAttributeValues( const QVariant &a, const QVariant &b );
    //! A key that tells distinct attribute values apart (numbers by value, null has its own).
    static QString distinctValueKey( const QVariant &v );

    //! Whether operations failed since the last clearErrors().
    bool hasErrors();
    void clearErrors();
    //! Messages of the operations that failed since the last clearErrors().
    QStringList errors();

  protected:
    //! Records a failure message (also sent to the debug log).
    void pushError( const QString &msg );

    /**
     * What the data source imposes on the values of field \a index beyond its type (widths,
     * encoding, non-finite numbers); convertToField() converts with it. Nothing in the base.
     */
    virtual SkrValueConversion::Storage valueStorage( int index );

    /**
     * The values of \a attributes of feature \a fid converted for their fields by
     * convertToField() (values of fields the provider does not have are left out); false
     * with the refusal, naming the feature and the field, in \a error.
     */
    bool convertValues( SkrFeatureId fid, const SkrAttributeMap &attributes, SkrAttributeMap &converted, QString &error );

    //! Counts a new selection (see selectionGeneration()); select() calls it.
    void selectionStarted() { ++mSelectionGeneration; }

    //! The codec that turns the data's bytes into text.
    QTextCodec *mEncoding = nullptr;

    //! Whether selections with a rectangle also deliver features without geometry.
    bool mFetchFeaturesWithoutGeom = false;

    //! Whether the reads count what they change of the geometries (see GeometryFormCount).
    bool mCountGeometryForms = false;

    //! Field types the data source supports natively; filled by the provider.
    QList<NativeType> mNativeTypes;

  private:
    //! Reads every feature's value of field \a index; false for an unknown field.
    bool collectValues( int index, const std::function<bool( const QVariant & )> &visitor );

    QStringList mErrors;
    std::atomic<quint64> mSelectionGeneration { 0 };
};

#endif // SKRVECTORDATAPROVIDER_H
