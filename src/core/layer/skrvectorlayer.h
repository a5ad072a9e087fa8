#ifndef SKRVECTORLAYER_H
#define SKRVECTORLAYER_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "skerry.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrmaplayer.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skrsnapper.h"
#include "skrvectorjoininfo.h"
#include "skerry_core_export.h"

class QPainter;
class SkrDiagramLayerSettings;
class SkrDiagramRendererV2;
class SkrAttributeAction;
class SkrFeatureRendererV2;
class SkrGeometry;
class SkrLabel;
class SkrRenderer;
class SkrVectorDataProvider;
class SkrVectorLayerEditBuffer;
class SkrVectorLayerUndoCommand;
class SkrVectorOverlay;

/**
 * A map layer whose features come from a vector data provider.
 *
 * Reading: select() starts a feature request (attributes, rectangle, geometry, exact
 * intersection) and nextFeature() returns its features one by one; featureAtId() fetches
 * one feature. While the layer is edited every read sees the edit buffer: deleted features
 * are skipped, changed values and geometries replace the provider's (a feature whose
 * changed geometry meets the requested rectangle is found even when its stored one does
 * not), added features follow the provider's, and attributes added or deleted show in
 * pendingFields(). Joined attributes (addJoin()) are appended to the layer's own.
 *
 * Feature requests, and operations that search the layer (snapping, ring and topology
 * edits, statistics, extents), share the provider's one reading position: such an
 * operation ends a request that is in progress.
 *
 * Editing: startEditing() opens the edit buffer; every change is an undoable step on the
 * layer's undo stack, grouped into the edit command opened with beginEditCommand()
 * (edit commands nest; destroyEditCommand() takes back everything since its begin). A
 * change made outside an edit command becomes an edit command of its own. commitChanges()
 * writes the buffer through the provider, rollBack() drops it. Added features carry
 * temporary negative ids until they are committed.
 *
 * Field settings for attribute forms (aliases, edit widgets and their data, the display
 * field, the edit form), the joins and the provider are stored in the layer's "maplayer"
 * element of the project file (readXml(), writeXml()).
 */
class SKERRY_CORE_EXPORT SkrVectorLayer : public SkrMapLayer
{
    Q_OBJECT

  public:
    //! The edit widget of a field in attribute forms.
    enum EditType
    {
      LineEdit,
      UniqueValues,
      UniqueValuesEditable,
      ValueMap,
      Classification,
      EditRange,
      SliderRange,
      CheckBox,
      FileName,
      Enumeration,
      Immutable,
      Hidden,
      TextEdit,
      Calendar,
      DialRange,
      ValueRelation,
      UuidGenerator,
    };

    //! The marker drawn at a vertex of an edited feature.
    enum VertexMarkerType
    {
      SemiTransparentCircle,
      Cross,
      NoMarker
    };

    //! Settings of a field whose values are chosen from another layer.
    struct SKERRY_CORE_EXPORT ValueRelationData
    {
      ValueRelationData() {}
      ValueRelationData( const QString &layer, const QString &key, const QString &value, bool allowNull, bool orderByValue )
        : mLayer( layer )
        , mKey( key )
        , mValue( value )
        , mAllowNull( allowNull )
        , mOrderByValue( orderByValue )
      {}

      //! Id of the layer that supplies the values.
      QString mLayer;
      //! Field of that layer holding the key stored in the field.
      QString mKey;
      //! Field of that layer holding the value shown.
      QString mValue;
      bool mAllowNull = false;
      bool mOrderByValue = false;
    };

    //! Settings of a field edited within a numeric range.
    struct SKERRY_CORE_EXPORT RangeData
    {
      RangeData() {}
      RangeData( const QVariant &theMin, const QVariant &theMax, const QVariant &theStep )
        : mMin( theMin )
        , mMax( theMax )
        , mStep( theStep )
      {}

      QVariant mMin;
      QVariant mMax;
      QVariant mStep;
    };

    /**
     * A layer on the data source \a vectorLayerPath (a path or a provider-specific URI),
     * named \a baseName, read by the provider \a providerLib (for example "ogr"). Without a
     * provider key the layer has no provider and is invalid (until readXml()). With
     * \a loadDefaultStyleFlag the layer's default style is loaded when there is one.
     */
    SkrVectorLayer( QString vectorLayerPath = QString(), QString baseName = QString(),
                    QString providerLib = QString(), bool loadDefaultStyleFlag = true );
    ~SkrVectorLayer() override;

    //! Kind of storage of the data source (the provider's).
    QString storageType() const;
    //! The provider's capabilities as text.
    QString capabilitiesString() const;
    //! Comment of the data source.
    QString dataComment() const;
    //! Key of the data provider.
    QString providerType() const;

    //! The layer's data provider (kept by the layer), or null.
    SkrVectorDataProvider *dataProvider();
    const SkrVectorDataProvider *dataProvider() const;

    /**
     * Makes \a provider (a provider made by the caller, for example one written in
     * Python) the layer's provider under the key \a providerKey; the layer takes it over
     * and reads its fields, extent and CRS. False, leaving the layer as it was and
     * \a provider the caller's, for a null provider or while the layer is being edited;
     * false with the provider taken over when it is not valid.
     */
    bool adoptDataProvider( SkrVectorDataProvider *provider, const QString &providerKey );

    //! Sets the text encoding of the provider and reads the fields again.
    void setProviderEncoding( const QString &encoding );
    //! Takes the layer's CRS from the provider (a default CRS when the provider has none).
    void setCoordinateSystem();

    //! Point, line, polygon, unknown or no geometry.
    Skerry::GeometryType geometryType() const;
    //! Whether the layer's features have geometries.
    bool hasGeometryType() const;
    //! The provider's WKB type.
    Skerry::WkbType wkbType() const;

    //! Names of the provider's sublayers.
    QStringList subLayers() const override;
    void setLayerOrder( const QStringList &layers ) override;
    void setSubLayerVisibility( QString name, bool vis ) override;

    //! Sets the provider's subset filter; refused while there are unsaved edits.
    virtual bool setSubsetString( QString subset );
    virtual QString subsetString();

    //! Reloads the data from the source (refused while editing).
    void reload() override;
    //! Recomputes the extent from the provider and the edit buffer.
    virtual void updateExtents();

    //! Number of features of the provider (edits not counted).
    virtual long featureCount() const;
    //! Counts the provider's features again.
    virtual long updateFeatureCount() const;
    //! Number of features including the edit buffer: added ones counted, deleted ones not.
    int pendingFeatureCount();

    /**
     * Selects the features meeting \a rect (layer coordinates, exact intersection). Without
     * \a lock the previous selection is replaced; with it the features are added to it.
     */
    void select( SkrRectangle &rect, bool lock );

    /**
     * Starts a feature request: the pending attribute indexes \a fetchAttributes, features
     * meeting \a rect (an empty rectangle: all), geometries when \a fetchGeometry, and an
     * exact intersection test instead of the bounding box one with \a useIntersect.
     */
    void select( SkrAttributeList fetchAttributes = SkrAttributeList(), SkrRectangle rect = SkrRectangle(),
                 bool fetchGeometry = true, bool useIntersect = false );

    //! Adds feature \a featureId to the selection.
    void select( SkrFeatureId featureId, bool emitSignal = true );

    //! Fills \a feature with the next feature of the request; false at the end.
    bool nextFeature( SkrFeature &feature );

    /**
     * A count of the feature requests ended before their end: a new select(), a reload, a
     * new subset, the end of editing. A reader that sees it change while it reads (a draw
     * whose renderer reads the layer itself) knows its request was cut short.
     */
    unsigned fetchGeneration() const { return mFetchGeneration.load(); }
    //! A count of the calls of nextFeature(), which a reader compares with its own calls.
    unsigned fetchSteps() const { return mFetchSteps; }

    //! Fills \a f with feature \a featureId as edited (with all pending attributes when \a fetchAttributes).
    bool featureAtId( SkrFeatureId featureId, SkrFeature &f, bool fetchGeometries = true, bool fetchAttributes = true );

    //! The distinct values of field \a index (edits and joins included), at most \a limit (all when negative).
    void uniqueValues( int index, QList<QVariant> &uniqueValues, int limit = -1 );
    //! Smallest value of field \a index; an invalid variant for an unknown field or no values.
    QVariant minimumValue( int index );
    //! Largest value of field \a index.
    QVariant maximumValue( int index );

    // selection by attributes

    /**
     * Finds the features for which \a expression (see SkrExpression) is true: among all
     * features, or among the selected ones with \a onlySelected. Where the layer has no
     * unsaved edits, the part of the expression that OGR can evaluate is handed to the
     * provider as an attribute filter (see SkrOgrFilter), and the rest is evaluated here on
     * what the provider returns. False, with the parser's or the evaluation's message in
     * \a errorMessage and no ids, when the expression does not parse, names a missing
     * column or fails on a feature.
     */
    bool featuresMatchingExpression( const QString &expression, bool onlySelected, SkrFeatureIds &ids, QString &errorMessage );

    //! Makes the features of featuresMatchingExpression() the selection; on an error the selection stays.
    bool selectByExpression( const QString &expression, bool onlySelected, QString &errorMessage );

    // selection

    int selectedFeatureCount() const;
    //! Copies of the selected features, with geometries and all pending attributes.
    SkrFeatureList selectedFeatures();
    const SkrFeatureIds &selectedFeaturesIds() const;
    //! Replaces the selection.
    void setSelectedFeatures( const SkrFeatureIds &ids );
    //! Selects every feature that is not selected, and deselects the others.
    void invertSelection();
    //! Inverts the selection of the features meeting \a rect.
    void invertSelectionInRectangle( SkrRectangle &rect );
    void deselect( SkrFeatureId featureId, bool emitSignal = true );
    void removeSelection( bool emitSignal = true );
    //! Bounding box of the selected features; (0,0,0,0) without a selection.
    SkrRectangle boundingBoxOfSelected();

    // fields

    //! Fields of the layer as edited: the provider's, minus deleted, plus added, plus joined.
    const SkrFieldMap &pendingFields() const;
    //! Indexes of pendingFields().
    SkrAttributeList pendingAllAttributesList();
    //! Index of the pending field called \a fieldName (exact, else ignoring case); -1 when there is none.
    int fieldNameIndex( const QString &fieldName ) const;
    //! Builds pendingFields() again from the provider, the edit buffer and the joins.
    void updateFieldMap();

    //! The alias of field \a attributeIndex; empty without one.
    QString attributeAlias( int attributeIndex ) const;
    //! The alias of field \a attributeIndex, or its name without one.
    QString attributeDisplayName( int attributeIndex ) const;
    //! Sets the alias of field \a attIndex (an empty alias removes it).
    void addAttributeAlias( int attIndex, QString aliasString );
    //! Removes the alias of field \a attIndex.
    void remAttributeAlias( int attIndex );
    //! Aliases keyed by field name.
    const QMap<QString, QString> &attributeAliases() const { return mAttributeAliasMap; }

    //! The field shown as the feature's name (e.g. in identify results).
    void setDisplayField( QString fldName = QString() );
    QString displayField() const;

    // joins

    //! Joins the attributes of another layer (see SkrVectorJoinInfo).
    void addJoin( SkrVectorJoinInfo joinInfo );
    //! Removes the joins of layer \a joinLayerId.
    void removeJoin( const QString &joinLayerId );
    const QList<SkrVectorJoinInfo> &vectorJoins() const;
    //! Fills the memory caches of the joins that use one.
    void createJoinCaches();

    // editing

    //! Starts editing; false without a provider able to edit, for a read-only layer, or when already editing.
    bool startEditing();
    bool isEditable() const override;
    virtual bool isReadOnly() const;
    //! Makes the layer read-only (refused while editing).
    bool setReadOnly( bool readonly = true );
    virtual bool isModified() const;
    //! Sets the modified flag and emits layerModified().
    void setModified( bool modified = true, bool onlyGeometryWasModified = false );

    /**
     * Writes the edit buffer through the provider: attributes deleted and added, attribute
     * values and geometries changed, features deleted and added (added features get the
     * provider's ids). On success editing stops. On failure the layer stays in editing
     * mode: what was written leaves the buffer, the rest stays for another attempt or a
     * roll back; commitErrors() says what happened.
     */
    bool commitChanges();
    //! Messages of the last commit.
    const QStringList &commitErrors();
    //! Drops the edit buffer and stops editing.
    bool rollBack();

    //! Opens an edit command named \a text (nested in an open one).
    void beginEditCommand( QString text );
    //! Closes the innermost edit command; the outermost goes on the undo stack when it changed anything.
    void endEditCommand();
    //! Takes back every change since the innermost beginEditCommand() and closes it.
    void destroyEditCommand();

    //! The edit buffer (null when the layer is not being edited).
    const SkrVectorLayerEditBuffer *editBuffer() const;

    /**
     * Adds \a f, which gets a temporary id. With \a alsoUpdateExtent the layer's extent
     * grows to cover it. False, with nothing added, when a field cannot hold its value
     * exactly (see changeAttributeValue()).
     */
    bool addFeature( SkrFeature &f, bool alsoUpdateExtent = true );
    //! Adds copies of \a features; with \a makeSelected they become the selection.
    bool addFeatures( SkrFeatureList features, bool makeSelected = true );
    //! Writes the geometry and attribute values of \a f into feature f.id().
    bool updateFeature( SkrFeature &f );
    bool deleteFeature( SkrFeatureId fid );
    bool deleteSelectedFeatures();
    //! Gives feature \a fid a copy of \a geom.
    bool changeGeometry( SkrFeatureId fid, SkrGeometry *geom );
    /**
     * Sets field \a field of feature \a fid (joined fields cannot be changed) to \a value as
     * the field stores it. False, with the reason in the message log, when the field cannot
     * hold the value exactly: out of its range, not a whole number for a whole-number field,
     * too wide or too precise for it, or text the data's encoding cannot write (NULL, an
     * invalid variant or Python's None, always fits).
     */
    bool changeAttributeValue( SkrFeatureId fid, int field, QVariant value, bool emitSignal = true );
    /**
     * Whether field \a field takes \a value as changeAttributeValue() and addFeature() store
     * it, asked before anything is written (a form checks what was typed): false, with the
     * reason in \a reason, where they would refuse it. A field that is not edited (a joined
     * one) takes anything: nothing is written into it.
     */
    bool acceptsValue( int field, const QVariant &value, QString &reason );

    //! Adds an attribute; false when its name is taken or the provider has no type for it.
    bool addAttribute( const SkrField &field );
    //! Adds an attribute of the provider's native type \a typeName. Deprecated.
    bool addAttribute( QString name, QString typeName );
    bool deleteAttribute( int attr );

    /**
     * Moves feature \a featureId by (\a dx, \a dy).
     * 0 success, 1 not editable, feature not found or without geometry.
     */
    int translateFeature( SkrFeatureId featureId, double dx, double dy );

    /**
     * The attribute values \a attributes of a feature of this layer as a new feature made
     * from it (a piece of a split, a copy pasted into the layer) takes them: the fields of
     * the provider's key (SkrVectorDataProvider::pkAttributeIndexes()) are left to the data
     * source, which gives the new feature a key of its own (the provider's default value for
     * the field, or NULL); every other value is kept.
     */
    SkrAttributeMap attributesForCopy( const SkrAttributeMap &attributes ) const;

    /**
     * Splits the features under \a splitLine (only the selected ones when there is a
     * selection); the pieces become new features with the same attributes, but for the
     * key the data source gives them (attributesForCopy()); a feature with a value its field
     * cannot hold (see changeAttributeValue()) is not split. With
     * \a topologicalEditing, other features get vertices where the split line meets them.
     * 0 success (also when the line meets nothing), 1 not editable or line of fewer than
     * two points, 2 a geometry could not be split, 4 selected features were not split,
     * 7 a geometry is not valid.
     */
    int splitFeatures( const QList<SkrPoint> &splitLine, bool topologicalEditing = false );

    //! Inserts (\a x, \a y) before vertex \a beforeVertex of feature \a atFeatureId.
    bool insertVertex( double x, double y, SkrFeatureId atFeatureId, int beforeVertex );
    //! Moves vertex \a atVertex of feature \a atFeatureId to (\a x, \a y).
    bool moveVertex( double x, double y, SkrFeatureId atFeatureId, int atVertex );
    //! Deletes vertex \a atVertex of feature \a atFeatureId.
    bool deleteVertex( SkrFeatureId atFeatureId, int atVertex );

    /**
     * Adds \a ring as an interior ring to the polygon feature that contains it.
     * 0 success, 1 the layer is not a polygon layer, 2 ring not closed, 3 ring not a valid
     * geometry, 4 ring crosses existing rings, 5 ring not contained in a feature,
     * 6 not editable.
     */
    int addRing( const QList<SkrPoint> &ring );

    /**
     * Adds a part to the one selected feature.
     * 0 success, 1 feature not multi-part, 2 part not a valid geometry, 3 new polygon not
     * disjoint from existing ones, 4 no feature selected, 5 several features selected,
     * 6 the selected feature or its geometry could not be found (or not editable).
     */
    int addPart( const QList<SkrPoint> &ring );
    //! Deprecated name of addPart().
    int addIsland( const QList<SkrPoint> &ring );

    /**
     * Removes from \a geom the areas of the layer's polygon features meeting it (except
     * \a ignoreFeatures). 0 success, 1 \a geom null or not a polygon, 2 a difference failed.
     */
    int removePolygonIntersections( SkrGeometry *geom, const SkrFeatureIds &ignoreFeatures = SkrFeatureIds() );

    /**
     * Inserts each vertex of \a geom into the segments of the layer's features that pass
     * through it. 0 success, 1 \a geom null or not editable, 2 a vertex could not be inserted.
     */
    int addTopologicalPoints( SkrGeometry *geom );
    //! As the geometry form, for one point.
    int addTopologicalPoints( const SkrPoint &p );

    /**
     * Inserts a vertex at each segment snapping result (snappedVertexNr -1) of this layer.
     * 0 success, 1 not editable, 2 a vertex could not be inserted.
     */
    int insertSegmentVerticesForSnap( const QList<SkrSnappingResult> &snapResults );

    /**
     * Moves \a point onto the nearest vertex within \a tolerance (layer units).
     * True when it snapped.
     */
    bool snapPoint( SkrPoint &point, double tolerance );

    /**
     * Snaps \a startPoint to the vertices and/or segments of the features within
     * \a snappingTolerance (layer units). The results are added to \a snappingResults
     * keyed by their distance. 0 features were in reach, 1 the layer has no geometries or
     * the tolerance is negative, 2 no feature was in reach.
     */
    int snapWithContext( const SkrPoint &startPoint, double snappingTolerance,
                         QMultiMap<double, SkrSnappingResult> &snappingResults,
                         SkrSnapper::SnappingType snap_to );

    // field settings for attribute forms

    SkrVectorLayer::EditType editType( int idx );
    void setEditType( int idx, SkrVectorLayer::EditType edit );
    //! The values stored for a check box field: checked, unchecked.
    void setCheckedState( int idx, QString checked, QString notChecked );
    QPair<QString, QString> checkedState( int idx );
    //! The layer's own value map of field \a idx (description -> value).
    QMap<QString, QVariant> &valueMap( int idx );
    //! The layer's own range settings of field \a idx.
    SkrVectorLayer::RangeData &range( int idx );
    //! The layer's own value relation settings of field \a idx.
    SkrVectorLayer::ValueRelationData &valueRelation( int idx );

    /**
     * The format (as QDate::toString() takes it) of the dates that a calendar field stores
     * as text; "yyyy-MM-dd" unless set. Fields of a date type store dates, not text.
     */
    QString dateFormat( int idx );
    void setDateFormat( int idx, const QString &format );

    //! Path of the form (a .ui file) used to edit features.
    QString editForm();
    void setEditForm( QString ui );
    /**
     * Python function run when the edit form opens: a dotted name such as "module.function"
     * (see SkrPythonRunner::isDottedName()). A project or style naming anything else is
     * read without it, with a message in the log.
     */
    QString editFormInit();
    void setEditFormInit( QString function );
    //! Path of the form used in feature annotations.
    QString annotationForm() const { return mAnnotationForm; }
    void setAnnotationForm( const QString &ui );

    //! The layer's attribute actions (owned by the layer; stored with its symbology).
    SkrAttributeAction *actions() { return mActions.get(); }

    // project file and symbology

    //! Reads the vector layer's part of its "maplayer" element: provider, joins, field settings.
    bool readXml( const QDomNode &layer_node ) override;
    //! Writes the vector layer's part of its "maplayer" element.
    bool writeXml( QDomNode &layer_node, QDomDocument &doc ) override;
    /**
     * Reads the renderer (of the new symbology, or a classic one, which the layer then
     * uses) and the field settings of attribute forms (aliases, edit widgets, forms,
     * display field).
     */
    bool readSymbology( const QDomNode &node, QString &errorMessage ) override;
    //! Writes the renderer in use and the field settings of attribute forms.
    bool writeSymbology( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const override;
    /**
     * Replaces the renderer by one read from the SLD "NamedLayer" \a node. False with
     * \a errorMessage, leaving the renderer as it was, when none can be read.
     */
    bool readSld( const QDomNode &node, QString &errorMessage ) override;
    //! Writes the layer's name and its renderer's SLD style under the "NamedLayer" \a node (not for a classic renderer).
    bool writeSld( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const override;
    //! Copies the symbology of another vector layer of the same geometry type.
    bool copySymbologySettings( const SkrMapLayer &other ) override;
    //! Whether \a other is a vector layer of the same geometry type.
    bool hasCompatibleSymbology( const SkrMapLayer &other ) const override;

    /**
     * The layer's description as HTML table rows: name, source, storage, comment, what the
     * provider can edit, geometry type, feature count, subset, extent, CRS and the fields.
     */
    QString metadata() override;

    // drawing (renderers of the new symbology)

    //! Draws the features meeting the context's extent with the renderer in use; false without one.
    bool draw( SkrRenderContext &rendererContext ) override;
    /**
     * Why the last draw failed: features the data source could not read (empty after a good
     * draw); for a layer whose source did not open (not valid), why it did not.
     */
    QString lastError() override;
    QString lastErrorTitle() override;
    //! Draws the features of the current request in one pass.
    void drawRendererV2( SkrRenderContext &rendererContext, bool labeling );
    //! Draws the features of the current request by symbol levels.
    void drawRendererV2Levels( SkrRenderContext &rendererContext, bool labeling );
    //! Draws a vertex marker of \a type and half-size \a vertexSize (pixels) at \a x, \a y.
    static void drawVertexMarker( double x, double y, QPainter &p, VertexMarkerType type, int vertexSize );
    //! The layer's renderer, or null; the layer keeps it.
    SkrFeatureRendererV2 *rendererV2() { return mRendererV2; }
    /**
     * Replaces the renderer by \a r, which the layer takes over. A draw running meanwhile
     * draws on with the renderer it started with: one on another thread is stopped (and
     * drawn again), one that calls this itself (its renderer, say) ends with the old
     * renderer, which goes then; the new one draws from the next draw on.
     */
    void setRendererV2( SkrFeatureRendererV2 *r );

    // diagrams (read and written with the symbology)

    //! The diagram renderer, or null (no diagrams); the layer keeps it.
    SkrDiagramRendererV2 *diagramRenderer() { return mDiagramRenderer.get(); }
    const SkrDiagramRendererV2 *diagramRenderer() const { return mDiagramRenderer.get(); }
    //! Replaces the diagram renderer by \a r, which the layer takes over; null removes the diagrams.
    void setDiagramRenderer( SkrDiagramRendererV2 *r );
    //! Where the diagrams go; null until settings are given.
    const SkrDiagramLayerSettings *diagramLayerSettings() const { return mDiagramLayerSettings.get(); }
    //! Replaces the placement of the diagrams by a copy of \a s.
    void setDiagramLayerSettings( const SkrDiagramLayerSettings &s );
    //! Draws the diagrams of the features meeting the context's extent; false without a diagram renderer.
    bool drawDiagrams( SkrRenderContext &rendererContext );

    // drawing (renderers of the classic symbology)

    //! The layer's classic renderer, or null; the layer keeps it.
    const SkrRenderer *renderer() const { return mRenderer; }
    SkrRenderer *renderer() { return mRenderer; }
    //! Replaces the classic renderer by \a r, which the layer takes over (as setRendererV2() does).
    void setRenderer( SkrRenderer *r );
    //! Whether the layer draws (and saves) its renderer of the new symbology, else its classic one.
    bool isUsingRendererV2() const { return mUsingRendererV2; }
    void setUsingRendererV2( bool usingRendererV2 ) { mUsingRendererV2 = usingRendererV2; }

    // classic labels

    //! The layer's classic label settings (owned by the layer).
    SkrLabel *label() { return mLabel.get(); }
    const SkrLabel *label() const { return mLabel.get(); }
    //! Switches the classic labels on or off.
    void enableLabels( bool on );
    //! Whether the classic labels are drawn.
    bool hasLabelsEnabled() const;
    //! Draws the classic labels of the features meeting the context's extent (when they are enabled).
    void drawLabels( SkrRenderContext &rendererContext ) override;

    // overlays

    /**
     * Adds \a overlay, which the layer takes over; an overlay of the same type name is
     * replaced (and deleted). A null overlay is ignored.
     */
    void addOverlay( SkrVectorOverlay *overlay );
    //! Deletes the overlay of type name \a typeName.
    void removeOverlay( const QString &typeName );
    //! Fills \a overlayList with the layer's overlays (kept by the layer).
    void vectorOverlays( QList<SkrVectorOverlay *> &overlayList );
    //! The layer's overlay of type name \a typeName, or null.
    SkrVectorOverlay *findOverlayByType( const QString &typeName );

  public slots:
    //! Asks for the layer to be drawn again.
    void triggerRepaint();
    //! Removes the joins of layer \a theLayerId (it is being removed from the registry).
    void checkJoinLayerRemove( QString theLayerId );

  signals:
    //! Emitted before the buffer is written by commitChanges().
    void beforeCommitChanges();
    //! A feature was added (temporary id).
    void featureAdded( qint64 fid );
    void featureDeleted( qint64 fid );
    void attributeAdded( int idx );
    void attributeDeleted( int idx );
    void attributeValueChanged( qint64 fid, int idx, const QVariant &value );
    void geometryChanged( qint64 fid, const SkrGeometry &geom );
    void editingStarted();
    void editingStopped();
    //! The buffer changed; \a onlyGeometry when the change was to a geometry only.
    void layerModified( bool onlyGeometry );
    void selectionChanged();
    //! The layer is being destroyed.
    void layerDeleted();

    void committedAttributesDeleted( const QString &layerId, const SkrAttributeIds &deletedAttributeIds );
    void committedAttributesAdded( const QString &layerId, const QList<SkrField> &addedAttributes );
    void committedFeaturesAdded( const QString &layerId, const SkrFeatureList &addedFeatures );
    void committedFeaturesRemoved( const QString &layerId, const SkrFeatureIds &deletedFeatureIds );
    void committedAttributeValuesChanges( const QString &layerId, const SkrChangedAttributesMap &changedAttributesValues );
    void committedGeometriesChanges( const QString &layerId, const SkrGeometryMap &changedGeometries );

  private slots:
    //! A layer was registered: joins with it may now add fields.
    void onLayerAdded( SkrMapLayer *layer );

  private:
    /**
     * Held while a change of the editing state (starting, committing, rolling back) or of a
     * renderer runs:
     * a draw on the canvas's thread running then is stopped and waited for, and draws that
     * start meanwhile leave the layer out (it is drawn again after the change).
     */
    class EditStateChange;
    friend class EditStateChange;
    //! Held by draw() for the whole draw; a change of the editing state takes it to wait for one.
    QRecursiveMutex mDrawMutex;
    //! Guards mDrawContext, which another thread reads to stop a draw.
    QMutex mDrawContextMutex;
    //! The context of the draw running, null when none runs.
    SkrRenderContext *mDrawContext = nullptr;
    //! Changes of the editing state under way: draws leave the layer out meanwhile.
    std::atomic<int> mEditStateChanges { 0 };
    //! A draw left the layer out during a change of the editing state.
    std::atomic<bool> mDrawSkipped { false };
    //! See lastError(); guarded by mDrawContextMutex.
    QString mDrawError;
    //! Why the source did not open (see lastError()); empty while it is open. Guarded by mDrawContextMutex.
    QString mOpenError;
    //! Why the layer could not start editing last (see lastError()); empty once it did. Guarded by mDrawContextMutex.
    QString mEditError;
    //! Says why editing cannot start (the log, lastError()); false.
    bool editingRefused( const QString &message );
    //! Why the layer's data source cannot be written, as words (a file's reason when it is one).
    QString whyNotWritable() const;

    /**
     * Held by the draws (draw(), drawRendererV2(), drawRendererV2Levels()) while they use
     * the renderers, under mDrawMutex: a renderer replaced from within such a draw (by the
     * renderer itself, say) is kept until the outermost one ends.
     */
    class DrawingScope;
    friend class DrawingScope;
    //! Draws in progress on the thread that holds mDrawMutex.
    int mDrawDepth = 0;
    //! The thread of the draws in progress, null while none runs.
    std::atomic<QThread *> mDrawThread { nullptr };
    //! Renderers replaced during a draw on the draw's own thread; deleted when it ends.
    std::vector<std::unique_ptr<SkrFeatureRendererV2> > mRetiredRenderers;
    std::vector<std::unique_ptr<SkrRenderer> > mRetiredClassicRenderers;
    //! Whether a draw of this layer runs on the calling thread (the caller is inside it).
    bool drawRunsOnThisThread() const { return mDrawThread.load() == QThread::currentThread(); }

    friend class SkrVectorLayerUndoCommand;

    SkrVectorLayer( const SkrVectorLayer & ) = delete;
    SkrVectorLayer &operator=( const SkrVectorLayer & ) = delete;

    //! Deletes the data provider once the reads of it on other threads have ended.
    void deleteDataProvider();

    //! Creates the provider \a provider for \a source; false when the layer is not valid.
    bool setDataProvider( const QString &source, const QString &provider );
    //! Connects the new provider \a provider of \a source and reads what the layer needs of it.
    bool initDataProvider( const QString &source, const QString &provider );

    //! Applies \a step inside the open edit command, or inside one of its own named after it.
    void pushStep( SkrVectorLayerUndoCommand *step );
    //! Opens an edit command named \a text when none is open; true when it did.
    bool beginImplicitEditCommand( const QString &text );
    //! Called by the undo steps after each change of the buffer.
    void editBufferChanged( bool onlyGeometry );
    //! Drops the selection of \a fid without emitting; true when it was selected.
    bool removeFromSelection( SkrFeatureId fid );

    //! The feature \a fid as the provider stores it (no edits).
    bool providerFeature( SkrFeatureId fid, SkrFeature &f, bool fetchGeometry, bool fetchAttributes );
    //! The value of field \a field of feature \a fid as stored by the provider.
    QVariant providerAttributeValue( SkrFeatureId fid, int field );
    //! The geometry of feature \a fid as edited; false when the feature has none.
    bool currentGeometry( SkrFeatureId fid, SkrGeometry &geometry );

    //! Whether \a index is a field of the provider that is not deleted.
    bool isProviderField( int index ) const;
    /**
     * \a value converted for field \a field, which must be editable: by the provider for its
     * own fields, by the rule of values for added ones (SkrValueConversion). False, with the
     * refusal naming feature \a fid and the field in the message log, when the field cannot
     * hold the value exactly.
     */
    bool convertForField( SkrFeatureId fid, int field, const QVariant &value, QVariant &converted );
    //! As above, with the reason in \a reason instead of the message log.
    bool convertForField( int field, const QVariant &value, QVariant &converted, QString &reason );
    //! The values of \a given of editable fields, each converted by convertForField(); false at the first refused.
    bool convertForFields( SkrFeatureId fid, const SkrAttributeMap &given, SkrAttributeMap &values );
    //! Whether \a index is a joined field.
    bool isJoinedField( int index ) const;
    //! Whether field \a index can take values (a provider or an added field).
    bool isEditableField( int index ) const;
    //! Whether the layer has no edits to take into account.
    bool bufferIsEmpty() const;

    //! Applies the edit buffer to a feature the provider gave, keeping the attributes \a attributes.
    void applyBufferedChanges( SkrFeature &f, const SkrAttributeList &attributes, bool fetchGeometry );
    //! Fills \a f from the added feature \a added with the attributes \a attributes.
    void copyAddedFeature( const SkrFeature &added, SkrFeature &f, const SkrAttributeList &attributes, bool fetchGeometry ) const;
    //! Adds the values of the joined fields among \a attributes.
    void addJoinedAttributes( SkrFeature &f, const SkrAttributeList &attributes, bool requestCache );
    //! Keeps only \a attributes of \a f's values and gives it the pending fields.
    void finishFeature( SkrFeature &f, const SkrAttributeList &attributes ) const;
    //! The attributes to read for \a attributes: its own fields plus the targets of the joins it needs.
    SkrAttributeList workingAttributes( const SkrAttributeList &attributes ) const;
    /**
     * Joined attributes of join \a joinIndex for target value \a targetValue, keyed by the
     * join layer's indexes. With \a requestCache the lookup table of the current feature
     * request is used (and built on first use) for joins without a memory cache.
     */
    SkrAttributeMap joinedAttributes( int joinIndex, const QVariant &targetValue, bool requestCache );
    //! Reads the join layer of join \a info into \a cache: join field value -> attributes.
    void readJoinLayer( const SkrVectorJoinInfo &info, QHash<QString, SkrAttributeMap> &cache );
    //! Fills the memory cache of join \a joinIndex.
    void cacheJoinLayer( int joinIndex );
    //! The layer of join \a info, or null.
    SkrVectorLayer *joinLayer( const SkrVectorJoinInfo &info ) const;
    //! Remaps the target fields of the joins by \a indexMap.
    void remapJoinTargets( const QMap<int, int> &indexMap );

    //! Whether \a geom meets the request's rectangle (bounding box, or exactly with useIntersect).
    bool meetsFetchRectangle( const SkrGeometry *geom ) const;
    //! Reads the values of field \a index (each once with \a distinct), at most \a limit; false for an unknown field.
    bool collectValues( int index, QList<QVariant> &values, int limit, bool distinct );
    //! Adds the snapping results of \a geometry of feature \a fid.
    void snapToGeometry( const SkrPoint &startPoint, SkrFeatureId fid, const SkrGeometry &geometry,
                         double sqrSnappingTolerance, QMultiMap<double, SkrSnappingResult> &snappingResults,
                         SkrSnapper::SnappingType snap_to ) const;
    //! Copies of the features meeting \a rect (exact test with \a exact), as edited.
    SkrFeatureList featuresInRectangle( const SkrRectangle &rect, bool fetchAttributes, bool exact );
    /**
     * Commit steps, in the order commitChanges() runs them. Each writes its part of the
     * buffer and takes it out of the buffer; it returns false (with messages) when the
     * provider refused, and sets \a written when it wrote something.
     */
    bool commitDeletedAttributes( QStringList &errors, bool &written );
    bool commitAddedAttributes( QStringList &errors, bool &written );
    bool commitChangedAttributeValues( QStringList &errors, bool &written );
    bool commitChangedGeometries( QStringList &errors, bool &written );
    bool commitDeletedFeatures( QStringList &errors, bool &written );
    bool commitAddedFeatures( QStringList &errors, bool &written );
    //! Appends the provider's error messages to \a errors.
    void appendProviderErrors( QStringList &errors );
    /**
     * Emits a signal about written changes, or, while a commit runs in one transaction of
     * the provider, keeps it until the transaction is committed (a rolled-back one wrote nothing).
     */
    void announceCommitted( const std::function<void()> &signal );
    //! Ends editing after a commit or roll back.
    void stopEditing();

    //! The field name of pending field \a idx; empty when there is none.
    QString fieldName( int idx ) const;

    SkrVectorDataProvider *mDataProvider = nullptr;
    QString mProviderKey;
    //! The overlays (owned), drawn over the features in this order.
    QList<SkrVectorOverlay *> mOverlays;
    //! The renderer (owned); read and written with the symbology.
    SkrFeatureRendererV2 *mRendererV2 = nullptr;
    //! The classic renderer (owned), drawn and written instead while mUsingRendererV2 is off.
    SkrRenderer *mRenderer = nullptr;
    bool mUsingRendererV2 = true;
    Skerry::WkbType mWkbType = Skerry::WKBUnknown;

    bool mEditable = false;
    bool mReadOnly = false;
    bool mModified = false;
    std::unique_ptr<SkrVectorLayerEditBuffer> mEditBuffer;
    std::unique_ptr<SkrAttributeAction> mActions;
    QStringList mCommitErrors;
    //! Signals about written changes kept while a commit runs in one provider transaction.
    std::vector<std::function<void()> > *mDeferredCommitSignals = nullptr;
    //! Next temporary id of an added feature.
    SkrFeatureId mNextAddedFeatureId = -1;
    //! Largest field index of the provider and the added attributes.
    int mMaxUpdatedIndex = -1;

    //! The open edit command, with the step counts at which nested commands began.
    SkrVectorLayerUndoCommand *mActiveCommand = nullptr;
    QList<int> mNestedCommandMarks;

    SkrFeatureIds mSelectedFeatureIds;

    SkrFieldMap mUpdatedFields;
    //! Joined fields: pending index -> (join number, field index in the joined layer).
    QMap<int, QPair<int, int> > mJoinedFields;
    QList<SkrVectorJoinInfo> mVectorJoins;
    //! Whether a layer of this one's joins is being read (guards against join cycles).
    bool mInJoinLookup = false;
    //! Lookup tables of the current feature request for joins without a memory cache.
    QHash<int, QHash<QString, SkrAttributeMap> > mRequestJoinCache;

    QString mDisplayField;
    QMap<QString, QString> mAttributeAliasMap;
    QMap<QString, EditType> mEditTypes;
    QMap<QString, QMap<QString, QVariant> > mValueMaps;
    QMap<QString, RangeData> mRanges;
    QMap<QString, QPair<QString, QString> > mCheckedStates;
    QMap<QString, ValueRelationData> mValueRelations;
    QMap<QString, QString> mDateFormats;
    QString mEditForm;
    QString mEditFormInit;
    QString mAnnotationForm;

    //! The classic labels and whether they are drawn; read and written with the symbology.
    std::unique_ptr<SkrLabel> mLabel;
    bool mLabelOn = false;

    std::unique_ptr<SkrDiagramRendererV2> mDiagramRenderer;
    std::unique_ptr<SkrDiagramLayerSettings> mDiagramLayerSettings;

    // the current feature request
    SkrAttributeList mFetchAttributes;
    SkrAttributeList mFetchProviderAttributes;
    SkrAttributeList mFetchWorkingAttributes;
    SkrRectangle mFetchRect;
    bool mFetchGeometry = true;
    bool mFetchUseIntersect = false;
    bool mFetchActive = false;
    std::atomic<unsigned> mFetchGeneration { 0 };
    unsigned mFetchSteps = 0;
    //! Ends the feature request in progress (a new one, or a change of the source).
    void interruptFetch()
    {
      mFetchActive = false;
      mFetchGeneration.fetch_add( 1 );
    }
    //! Phase of the request: 0 provider features, 1 features moved into the rectangle, 2 added features.
    int mFetchPhase = 0;
    QList<SkrFeatureId> mFetchChangedGeometryIds;
    SkrFeatureIds mFetchSeenChangedIds;
    QList<SkrFeatureId> mFetchAddedIds;
    int mFetchPosition = 0;
    //! The provider's selection generation when this request started it.
    quint64 mFetchSelection = 0;
    //! Whether another selection of the provider ended this request.
    bool mFetchCutShort = false;
};

#endif // SKRVECTORLAYER_H
