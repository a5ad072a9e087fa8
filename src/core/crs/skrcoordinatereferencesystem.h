#ifndef SKRCOORDINATEREFERENCESYSTEM_H
#define SKRCOORDINATEREFERENCESYSTEM_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include "skerry.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomNode;
class SkrCoordinateReferenceSystem;

//! Hook that fills a CRS left without a valid definition (installed by the application).
typedef void ( *CUSTOM_CRS_VALIDATION )( SkrCoordinateReferenceSystem * );

//! Authority id of WGS 84.
const QString GEO_EPSG_CRS_AUTHID = QStringLiteral( "EPSG:4326" );

/**
 * A coordinate reference system (CRS), built on PROJ.
 *
 * A CRS is made from one of several identifiers or definition texts:
 * - its internal id (`srsid`): the row of tbl_srs in the system CRS database, or, from
 *   USER_CRS_START_ID on, in the user's own database;
 * - a PostGIS SRID or an EPSG code;
 * - an authority id as WMS and WFS servers write it ("EPSG:4326", "CRS:84",
 *   "urn:ogc:def:crs:EPSG::4326", and "USER:100001" for the user's own CRSs);
 * - a PROJ parameter string or a WKT text.
 *
 * The same CRS always gets the same internal id: a definition that PROJ identifies as an
 * EPSG CRS (by the whole definition, datum included), a PROJ string that exactly one row
 * of the system database has, or one the user stored as a CRS of their own, takes that
 * row's id.
 * A definition found nowhere is still usable: it is valid with the internal id 0 until it
 * is saved as a user CRS.
 *
 * Bad definitions never throw: the CRS is just left invalid.
 */
class SKERRY_CORE_EXPORT SkrCoordinateReferenceSystem
{
  public:
    //! Kinds of numeric identifiers.
    enum CrsType
    {
      InternalCrsId,
      PostgisCrsId,
      EpsgCrsId
    };

    //! An invalid CRS.
    SkrCoordinateReferenceSystem();
    ~SkrCoordinateReferenceSystem();

    //! A CRS from a definition text, as createFromString() reads it.
    explicit SkrCoordinateReferenceSystem( const QString &theDefinition );

    //! A CRS from a numeric identifier of kind \a theType.
    explicit SkrCoordinateReferenceSystem( const long theId, CrsType theType = PostgisCrsId );

    SkrCoordinateReferenceSystem( const SkrCoordinateReferenceSystem &srs );
    SkrCoordinateReferenceSystem &operator=( const SkrCoordinateReferenceSystem &srs );

    //! Creates the CRS from an identifier of kind \a theType.
    bool createFromId( const long theId, CrsType theType = PostgisCrsId );

    /**
     * Creates the CRS from an authority id: "EPSG:n", "CRS:84", "OGC:CRS84",
     * "urn:ogc:def:crs:AUTH:version:code", "http://www.opengis.net/def/crs/AUTH/0/code",
     * "http://www.opengis.net/gml/srs/epsg.xml#code" and "USER:n" for a user CRS. Other
     * authorities known to PROJ (ESRI, IGNF...) give a CRS with the internal id 0.
     */
    bool createFromOgcWmsCrs( QString theCrs );

    //! Creates the CRS from a PostGIS SRID.
    bool createFromSrid( const long theSrid );

    //! Creates the CRS from a WKT text (WKT 1 or 2).
    bool createFromWkt( const QString &theWkt );

    //! Creates the CRS from an EPSG code. Deprecated: use createFromOgcWmsCrs( "EPSG:n" ).
    bool createFromEpsg( const long theEpsg );

    //! Creates the CRS from its internal id: the system database below USER_CRS_START_ID, the user's from it on.
    bool createFromSrsId( const long theSrsId );

    //! Creates the CRS from a PROJ parameter string ("+proj=... +ellps=...").
    bool createFromProj4( const QString &theProjString );

    /**
     * Creates the CRS from "epsg:n", "postgis:n", "internal:n", "proj4:<PROJ string>",
     * "wkt:<WKT>", or a PROJ string (starting with "+") or WKT text without a prefix.
     */
    bool createFromString( const QString &theDefinition );

    /**
     * Creates the CRS from whatever a user may type: everything createFromString() and
     * createFromOgcWmsCrs() accept, PROJJSON, and the names of CRSs in PROJ's database.
     */
    bool createFromUserInput( const QString &theDefinition );

    //! Whether the CRS is usable.
    bool isValid() const;

    /**
     * Makes an invalid CRS valid: first through the custom validation hook (which may ask
     * the user), then, when still invalid, from the "/Projections/layerDefaultCrs"
     * setting (default WGS 84).
     */
    void validate();

    /**
     * Internal id of a database row with the same PROJ parameters as this CRS (the order of
     * the parameters does not count), looked up in the system database and then among the
     * user's own CRSs; 0 when there is none. A CRS read from WKT, which names its datum,
     * matches a row of the system database only when PROJ finds the two definitions
     * equivalent, datum included.
     */
    long findMatchingProj();

    //! Whether both CRSs are valid and describe the same system.
    bool operator==( const SkrCoordinateReferenceSystem &theSrs ) const;
    bool operator!=( const SkrCoordinateReferenceSystem &theSrs ) const;

    //! Whether the CRS has the PROJ parameters \a theProj4String. Deprecated: compare CRSs with ==.
    bool equals( const QString &theProj4String ) const;

    /**
     * Reads the CRS from the "spatialrefsys" element below \a theNode (or \a theNode itself
     * when it is that element). On failure the CRS is left as it was and false is returned.
     */
    bool readXML( QDomNode &theNode );

    //! Appends a "spatialrefsys" element describing the CRS to \a theNode.
    bool writeXML( QDomNode &theNode, QDomDocument &theDoc ) const;

    //! Installs the hook validate() calls for an invalid CRS.
    static void setCustomSrsValidation( CUSTOM_CRS_VALIDATION f );
    static CUSTOM_CRS_VALIDATION customSrsValidation();

    /**
     * Opens PROJ's database for the calling thread on a helper thread, so that the thread's
     * first CRS (a program's first project) does not wait for it; the CRSs \a definitions
     * (as createFromOgcWmsCrs() takes them) are read there too, so that making them later
     * finds them read. For a program's start, before other work of its own.
     */
    static void prepareDatabaseInBackground( const QStringList &definitions = QStringList() );

    /**
     * Brings the parameters of the system database's EPSG rows up to date with the PROJ
     * in use. Returns the number of rows changed, or -1 when the database could not be
     * opened for writing.
     */
    static int syncDb();

    /**
     * Stores the CRS as a new row of the user's database, named \a name (its description
     * when empty), and gives it the new internal id. Returns false when the CRS is invalid
     * or the database cannot be written.
     */
    bool saveAsUserCRS( const QString &name = QString() );

    //! Internal id; 0 for a CRS that is in neither database.
    long srsid() const;
    //! PostGIS SRID (the EPSG code for EPSG CRSs).
    long postgisSrid() const;
    //! EPSG code, or 0. Deprecated: use authid().
    long epsg() const;
    //! Authority id such as "EPSG:4326"; "USER:n" for a user CRS; empty when there is none.
    QString authid() const;
    QString description() const;
    //! "EPSG:4326 - WGS 84": the authority id and the description, or the description alone.
    QString displayName() const;
    //! PROJ's acronym of the projection ("utm", "longlat"...).
    QString projectionAcronym() const;
    //! PROJ's acronym of the ellipsoid ("WGS84", "GRS80"...); empty when it has none.
    QString ellipsoidAcronym() const;
    //! WKT (WKT 1 where the CRS can be written so, WKT 2 otherwise); empty when invalid.
    QString toWkt() const;
    //! PROJ parameter string; empty when invalid or not expressible.
    QString toProj4() const;
    //! Whether coordinates are longitudes and latitudes.
    bool geographicFlag() const;
    //! Unit of the (horizontal) coordinates.
    Skerry::UnitType mapUnits() const;

    //! Message shown to a user asked to choose a CRS for this one.
    void setValidationHint( const QString &html );
    QString validationHint() const;

  private:
    friend class SkrCoordinateTransform;
    friend class SkrDistanceArea;

    struct Row;

    void reset();
    //! Loads the first row of tbl_srs in \a dbPath matching \a where (with \a binds bound in order).
    bool loadFromDatabase( const QString &dbPath, const char *where, const QVariantList &binds );
    bool setFromRow( const Row &row );
    //! Sets the CRS from a definition PROJ reads (no database row), identifying it when possible.
    bool setFromDefinition( const QString &definition, const QString &authId, const QString &fallbackDescription );
    //! Text PROJ builds this CRS from ("EPSG:4326", a PROJ string or a WKT text).
    QString projDefinition() const { return mProjDefinition; }

    long mSrsId = 0;
    long mSRID = 0;
    QString mDescription;
    QString mProjectionAcronym;
    QString mEllipsoidAcronym;
    QString mAuthId;
    QString mProj4;
    QString mWkt;
    QString mProjDefinition;
    bool mGeoFlag = false;
    Skerry::UnitType mMapUnits = Skerry::UnknownUnit;
    bool mIsValid = false;
    QString mValidationHint;

    static CUSTOM_CRS_VALIDATION sCustomSrsValidation;
};

#endif
