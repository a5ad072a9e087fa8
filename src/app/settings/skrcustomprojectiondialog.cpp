/*
 * Edits the user's coordinate reference systems one database row at a time, and validates and
 * test-transforms definitions with PROJ. Each operation opens its own short-lived SQLite
 * connection, runs bound statements on it and closes it when the scope ends; PROJ objects are
 * likewise owned by a per-check context. Browsing depends on three members that must stay in step:
 * the id of the shown row, its position and the row count. A slot first moves with showRow(),
 * which updates id and position, and then calls setNavigationButtons(), which reads them. Saving
 * and deleting adjust the count before they navigate again.
 */
#include "skrcustomprojectiondialog.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrapplication.h"
#include "skrcontexthelp.h"
#include "skrlogger.h"
#include "skrshowntext.h"

#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <proj.h>
#include <sqlite3.h>

#include <cmath>

namespace
{
  //! A connection to one of the CRS databases, closed when it leaves the scope; never creates the file.
  class CrsEditorDb
  {
    public:
      CrsEditorDb( const QString &path, bool writable )
      {
        if ( !QFile::exists( path ) )
        {
          mError = QObject::tr( "The database %1 does not exist." ).arg( path );
          return;
        }
        const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if ( sqlite3_open_v2( path.toUtf8().constData(), &mDb, flags, nullptr ) != SQLITE_OK )
        {
          // The message belongs to the handle, so it has to be copied before the handle is closed.
          // SQLite can hand back a handle even when opening fails, which is why it is closed here
          // too.
          mError = QString::fromUtf8( sqlite3_errmsg( mDb ) );
          sqlite3_close( mDb );
          mDb = nullptr;
          return;
        }
        // Another connection may hold the lock; statements then wait up to 5000 ms before they
        // fail as busy.
        sqlite3_busy_timeout( mDb, 5000 );
      }
      // Closing a null handle does nothing, so a failed open needs no special case.
      // sqlite3_close() refuses while statements are still open, so declare each
      // CrsEditorStatement after its CrsEditorDb: it is then destroyed first.
      ~CrsEditorDb() { sqlite3_close( mDb ); }
      CrsEditorDb( const CrsEditorDb & ) = delete;
      CrsEditorDb &operator=( const CrsEditorDb & ) = delete;

      sqlite3 *get() const { return mDb; }
      explicit operator bool() const { return mDb != nullptr; }
      // With an open connection this is the message of its most recent call, so read it before
      // running anything else on that connection. Without one it is the reason the open failed.
      QString error() const { return mDb ? QString::fromUtf8( sqlite3_errmsg( mDb ) ) : mError; }
      bool exec( const char *sql ) { return mDb && sqlite3_exec( mDb, sql, nullptr, nullptr, nullptr ) == SQLITE_OK; }

    private:
      sqlite3 *mDb = nullptr;
      QString mError;
  };

  //! A statement with its values bound, finalized when it leaves the scope.
  class CrsEditorStatement
  {
    public:
      // A closed database or SQL that does not compile leaves the statement null instead of
      // reporting it. Callers may therefore skip the check of the database and look only at the
      // result of step().
      CrsEditorStatement( const CrsEditorDb &db, const char *sql, const QVariantList &values = QVariantList() )
      {
        if ( !db || sqlite3_prepare_v2( db.get(), sql, -1, &mSt, nullptr ) != SQLITE_OK )
        {
          mSt = nullptr;
          return;
        }
        for ( int i = 0; i < values.size(); ++i )
        {
          const QVariant &v = values.at( i );
          // Parameters are numbered from 1 while the list counts from 0, hence i + 1. Integers are
          // bound as integers so that ids compare as numbers; other types go in as text.
          if ( v.isNull() )
            sqlite3_bind_null( mSt, i + 1 );
          else if ( v.type() == QVariant::Int || v.type() == QVariant::LongLong )
            sqlite3_bind_int64( mSt, i + 1, v.toLongLong() );
          else
            sqlite3_bind_text( mSt, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT );
        }
      }
      ~CrsEditorStatement() { sqlite3_finalize( mSt ); }
      CrsEditorStatement( const CrsEditorStatement & ) = delete;
      CrsEditorStatement &operator=( const CrsEditorStatement & ) = delete;

      explicit operator bool() const { return mSt != nullptr; }
      // A null statement reports SQLITE_MISUSE, which is neither SQLITE_ROW nor SQLITE_DONE, so
      // callers that compare with those two take their failure path.
      int step() { return mSt ? sqlite3_step( mSt ) : SQLITE_MISUSE; }
      QString text( int column ) const
      {
        // Valid only after step() has returned SQLITE_ROW; columns count from 0. SQLite's buffer
        // does not outlive the next step, so the text is copied into a QString, and an SQL NULL
        // becomes a null one.
        const unsigned char *t = sqlite3_column_text( mSt, column );
        return t ? QString::fromUtf8( reinterpret_cast<const char *>( t ) ) : QString();
      }
      qint64 integer( int column ) const { return sqlite3_column_int64( mSt, column ); }

    private:
      sqlite3_stmt *mSt = nullptr;
  };

  //! Whether \a definition is WKT (a keyword and a bracket) rather than a PROJ string.
  bool crsEditorIsWkt( const QString &definition )
  {
    // "PROJCS[..." and "GEOGCRS (..." match; "+proj=utm +zone=33" does not, because the plus sign
    // is outside the keyword's character class.
    static const QRegularExpression wktStart( QStringLiteral( "^\\s*[A-Za-z_0-9]+\\s*[\\[(]" ) );
    return wktStart.match( definition ).hasMatch();
  }

  //! A PROJ string made a CRS definition for PROJ; WKT as it is.
  QByteArray crsEditorProjDefinition( const QString &definition )
  {
    // WKT is trimmed only at its ends: collapsing inner whitespace could alter quoted names.
    if ( crsEditorIsWkt( definition ) )
      return definition.trimmed().toUtf8();
    // Without +type=crs PROJ reads such a string as a coordinate operation, which the
    // proj_is_crs() test would then refuse. "+proj=longlat  +datum=WGS84" becomes "+proj=longlat
    // +datum=WGS84 +type=crs".
    QString proj = definition.simplified();
    if ( !proj.contains( QLatin1String( "+type=crs" ) ) )
      proj += QLatin1String( " +type=crs" );
    return proj.toUtf8();
  }

  //! The value after \a key in \a parameters (characters of \a valueChars): null when absent or ending the text.
  QString crsEditorParameter( const QString &parameters, const QString &key, const QString &valueChars )
  {
    // The key is escaped because its leading plus sign would otherwise be a quantifier. With the
    // key "+proj=", the text "+proj=utm +zone=33" yields "utm".
    const QRegularExpression re( QRegularExpression::escape( key ) + QStringLiteral( "([%1]*)" ).arg( valueChars ) );
    const QRegularExpressionMatch match = re.match( parameters );
    // A text that is just "+proj=" has its match at 0 and a key of 6 characters, so 6 >= 6 gives
    // null.
    if ( !match.hasMatch() || match.capturedStart( 0 ) + key.size() >= parameters.size() )
      return QString();
    // A key followed by something outside the value characters, as in "+proj= +zone=33", gives an
    // empty but non-null text. Callers that test isNull() thus treat the key as present.
    return match.captured( 1 ).isNull() ? QStringLiteral( "" ) : match.captured( 1 );
  }

  //! A PROJ context for one check, destroyed with it.
  struct CrsEditorProj
  {
    // Logging is switched off because failures reach the user through lastError() and the error
    // arguments.
    CrsEditorProj() : ctx( proj_context_create() ) { proj_log_level( ctx, PJ_LOG_NONE ); }
    ~CrsEditorProj()
    {
      // The objects were created in this context, so they are destroyed before it.
      for ( PJ *pj : objects )
        proj_destroy( pj );
      proj_context_destroy( ctx );
    }
    // Takes ownership of the object and returns it, so that a PROJ call can be wrapped in place.
    // Null passes through unrecorded, and the caller still has to test for it. The pointer stays
    // usable only as long as this struct lives.
    PJ *keep( PJ *pj )
    {
      if ( pj )
        objects << pj;
      return pj;
    }
    QString lastError() const { return QString::fromUtf8( proj_context_errno_string( ctx, proj_context_errno( ctx ) ) ); }
    PJ_CONTEXT *ctx;
    QList<PJ *> objects;
  };

  //! The transformation from geographic WGS 84 (degrees, east first) to \a definition; null with \a error set.
  PJ *crsEditorTransformation( CrsEditorProj &proj, const QString &definition, QString &error, PJ **target = nullptr )
  {
    // proj_create() also accepts operations and other objects, so success alone does not prove
    // that the definition is a CRS.
    PJ *crs = proj.keep( proj_create( proj.ctx, crsEditorProjDefinition( definition ).constData() ) );
    if ( !crs || !proj_is_crs( crs ) )
    {
      error = crs ? QObject::tr( "The definition does not describe a coordinate reference system." ) : proj.lastError();
      return nullptr;
    }
    // The caller gets a borrowed pointer: it belongs to proj and must not be destroyed separately.
    if ( target )
      *target = crs;
    PJ *wgs84 = proj.keep( proj_create( proj.ctx, ( GEOPROJ4 + QStringLiteral( " +type=crs" ) ).toUtf8().constData() ) );
    if ( !wgs84 )
    {
      error = QObject::tr( "Internal Error (source projection invalid?)" );
      return nullptr;
    }
    PJ *op = proj.keep( proj_create_crs_to_crs_from_pj( proj.ctx, wgs84, crs, nullptr, nullptr ) );
    // CRS definitions may put north first. Normalizing fixes the order as east, north on both
    // sides, which testTransform() relies on. It returns a new object, so both it and the raw
    // operation are kept for cleanup.
    PJ *normalized = op ? proj.keep( proj_normalize_for_visualization( proj.ctx, op ) ) : nullptr;
    if ( !normalized )
    {
      error = QObject::tr( "No transformation from WGS 84 to this coordinate reference system: %1" ).arg( proj.lastError() );
      return nullptr;
    }
    return normalized;
  }
}

// Ends either on the first stored row or, when none can be counted, in new-record mode. A database
// that is missing or unreadable counts as 0 rows and so also leads to new-record mode.
SkrCustomProjectionDialog::SkrCustomProjectionDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
  restoreGeometry( QSettings().value( QStringLiteral( "/Windows/CustomProjection/geometry" ) ).toByteArray() );

  pbnFirst->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconFirst.png" ) ) );
  pbnPrevious->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconPrevious.png" ) ) );
  pbnNext->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconNext.png" ) ) );
  pbnLast->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconLast.png" ) ) );
  pbnNew->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconNew.png" ) ) );
  pbnSave->setIcon( SkerryApp::themeIcon( QStringLiteral( "mActionFileSave.png" ) ) );
  pbnDelete->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconDelete.png" ) ) );

  if ( !QFile::exists( SkrApplication::skerryUserDbFilePath() ) )
  {
    SkrDebug( QStringLiteral( "The skerry.db does not exist" ) );
    // deferred: the dialog is shown first, modeless
    const QString path = SkrApplication::skerryUserDbFilePath();
    // The path is captured by value because the call runs after the constructor has returned. With
    // the dialog as context object, the call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod( this, [this, path]
    {
      SkrShownText::warning( this, tr( "Skerry Custom Projection" ),
                             tr( "The user database %1 does not exist: user-defined coordinate reference systems cannot be stored." ).arg( path ) );
    }, Qt::QueuedConnection );
  }

  mShownSrsId.clear();
  mRecordCount = getRecordCount();
  if ( mRecordCount > 0 )
    on_pbnFirst_clicked();
  else
    enterNewRecordMode();
}

SkrCustomProjectionDialog::~SkrCustomProjectionDialog()
{
  QSettings().setValue( QStringLiteral( "/Windows/CustomProjection/geometry" ), saveGeometry() );
}

int SkrCustomProjectionDialog::getRecordCount()
{
  CrsEditorDb db( SkrApplication::skerryUserDbFilePath(), false );
  if ( !db )
  {
    SkrDebug( QStringLiteral( "Can't open database: %1" ).arg( db.error() ) );
    return 0;
  }
  CrsEditorStatement st( db, "select count(*) from tbl_srs where srs_id>=?", QVariantList { USER_CRS_START_ID } );
  if ( st.step() == SQLITE_ROW )
    return static_cast<int>( st.integer( 0 ) );
  return 0;
}

void SkrCustomProjectionDialog::showCounter()
{
  lblRecordNo->setText( tr( "%1 of %2" ).arg( mPosition ).arg( mRecordCount ) );
}

// Moves relative to the id of the shown row, not by offset, so gaps in the ids do not matter. With
// ids S, S+2 and S+5 and S+2 shown, Next takes the smallest id above it, S+5, and Previous the
// largest below it, S. The shown row need not exist any more, which on_pbnDelete_clicked() uses.
bool SkrCustomProjectionDialog::showRow( Move move )
{
  CrsEditorDb db( SkrApplication::skerryUserDbFilePath(), false );
  if ( !db )
  {
    SkrDebug( QStringLiteral( "Can't open database: %1" ).arg( db.error() ) );
    return false;
  }

  const qint64 shown = mShownSrsId.toLongLong();
  const char *sql = nullptr;
  QVariantList values { USER_CRS_START_ID };
  switch ( move )
  {
    case First:
      sql = "select srs_id,description,parameters from tbl_srs where srs_id>=? order by srs_id limit 1";
      break;
    case Previous:
      sql = "select srs_id,description,parameters from tbl_srs where srs_id>=? and srs_id<? order by srs_id desc limit 1";
      values << shown;
      break;
    case Next:
      sql = "select srs_id,description,parameters from tbl_srs where srs_id>=? and srs_id>? order by srs_id asc limit 1";
      values << shown;
      break;
    case Last:
      sql = "select srs_id,description,parameters from tbl_srs where srs_id>=? order by srs_id desc limit 1";
      break;
  }
  CrsEditorStatement st( db, sql, values );
  if ( !st )
  {
    SkrDebug( QStringLiteral( "query failed: %1 [%2]" ).arg( QString::fromLatin1( sql ), db.error() ) );
    return false;
  }
  if ( st.step() != SQLITE_ROW )
    return false;

  // Id, fields and position change only after a row has been read, so a failed move leaves them as
  // they were.
  mShownSrsId = QString::number( st.integer( 0 ) );
  leName->setText( st.text( 1 ) );
  leParameters->setText( st.text( 2 ) );
  switch ( move )
  {
    case First:
      mPosition = 1;
      break;
    case Previous:
      --mPosition;
      break;
    case Next:
      ++mPosition;
      break;
    case Last:
      // The position is not computed from the database: the last row is taken to be at
      // mRecordCount, so that count must be up to date before a move to Last.
      mPosition = mRecordCount;
      break;
  }
  showCounter();
  return true;
}

// Derives the buttons from mPosition and mRecordCount, so it has to run after showRow(). Only the
// First case touches the delete button.
void SkrCustomProjectionDialog::setNavigationButtons( Move move )
{
  switch ( move )
  {
    case First:
      pbnFirst->setEnabled( false );
      pbnPrevious->setEnabled( false );
      if ( mRecordCount < 1 )
      {
        // No rows are left to browse, so the dialog falls back to entering one. This is also what
        // brings an aborted entry back to new-record mode when nothing is stored.
        enterNewRecordMode();
        pbnDelete->setEnabled( false );
      }
      else
      {
        // At "1 of 1" both forward buttons go off; at "1 of 3" they stay on.
        const bool more = mPosition != mRecordCount;
        pbnNext->setEnabled( more );
        pbnLast->setEnabled( more );
        pbnDelete->setEnabled( true );
      }
      break;
    case Previous:
      pbnFirst->setEnabled( mPosition > 1 );
      pbnPrevious->setEnabled( mPosition > 1 );
      pbnNext->setEnabled( mPosition != mRecordCount );
      pbnLast->setEnabled( mPosition != mRecordCount );
      break;
    case Next:
      pbnNext->setEnabled( mPosition != mRecordCount );
      pbnLast->setEnabled( mPosition != mRecordCount );
      pbnFirst->setEnabled( mRecordCount > 1 );
      pbnPrevious->setEnabled( mRecordCount > 1 );
      break;
    case Last:
      pbnNext->setEnabled( false );
      pbnLast->setEnabled( false );
      pbnFirst->setEnabled( mRecordCount > 1 );
      pbnPrevious->setEnabled( mRecordCount > 1 );
      break;
  }
}

// Has no position guard, unlike Previous and Next, because the constructor, an aborted entry and a
// deletion call it to load the first row afresh.
void SkrCustomProjectionDialog::on_pbnFirst_clicked()
{
  showRow( First );
  setNavigationButtons( First );
}

void SkrCustomProjectionDialog::on_pbnPrevious_clicked()
{
  if ( mPosition <= 1 )
    return;
  showRow( Previous );
  setNavigationButtons( Previous );
}

void SkrCustomProjectionDialog::on_pbnNext_clicked()
{
  if ( mPosition >= mRecordCount )
    return;
  showRow( Next );
  setNavigationButtons( Next );
}

void SkrCustomProjectionDialog::on_pbnLast_clicked()
{
  showRow( Last );
  setNavigationButtons( Last );
}

// Blanks the form without touching the database. The row buttons stay disabled until the entry is
// saved or aborted, and the New button serves as Abort meanwhile. With the shown id cleared,
// on_pbnDelete_clicked() has nothing to act on.
void SkrCustomProjectionDialog::enterNewRecordMode()
{
  pbnFirst->setEnabled( false );
  pbnPrevious->setEnabled( false );
  pbnNext->setEnabled( false );
  pbnLast->setEnabled( false );
  pbnDelete->setEnabled( false );
  pbnNew->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconNew.png" ) ) );
  pbnNew->setText( tr( "Abort" ) );
  leName->clear();
  leParameters->clear();
  lblRecordNo->setText( tr( "* of %1" ).arg( mRecordCount ) );
  if ( !mNewRecordMode )
    mPositionBeforeNew = mPosition;
  mShownSrsId.clear();
  mNewRecordMode = true;
}

// Resets only the flag and the New button. The caller must navigate next, since the shown id is
// still empty and the navigation buttons are still disabled.
void SkrCustomProjectionDialog::leaveNewRecordMode()
{
  pbnNew->setIcon( SkerryApp::themeIcon( QStringLiteral( "mIconNew.png" ) ) );
  pbnNew->setText( tr( "New" ) );
  mNewRecordMode = false;
}

void SkrCustomProjectionDialog::on_pbnNew_clicked()
{
  if ( !mNewRecordMode )
  {
    enterNewRecordMode();
    return;
  }
  // abort: back to browsing from the first row (new-record mode again when there is none)
  leaveNewRecordMode();
  on_pbnFirst_clicked();
}

QString SkrCustomProjectionDialog::projAcronymOf( const QString &parameters )
{
  return crsEditorParameter( parameters, QStringLiteral( "+proj=" ), QStringLiteral( "a-zA-Z0-9_" ) );
}

QString SkrCustomProjectionDialog::ellipsoidAcronymOf( const QString &parameters )
{
  // The hyphen is escaped so that it stands for itself; unescaped, "9-_" would be a range that
  // lets in many other characters.
  return crsEditorParameter( parameters, QStringLiteral( "+ellps=" ), QStringLiteral( "a-zA-Z0-9\\-_" ) );
}

QString SkrCustomProjectionDialog::getProjFromParameters() const
{
  const QString acronym = projAcronymOf( leParameters->text() );
  if ( acronym.isNull() )
    SkrDebug( QStringLiteral( "proj string supplied has no +proj argument!" ) );
  return acronym;
}

QString SkrCustomProjectionDialog::getEllipseFromParameters() const
{
  const QString acronym = ellipsoidAcronymOf( leParameters->text() );
  if ( acronym.isNull() )
    SkrDebug( QStringLiteral( "proj string supplied has no +ellps!" ) );
  return acronym;
}

// Building the transformation is the test itself; nothing is transformed here. The output
// arguments are written only on success, and null pointers are skipped.
bool SkrCustomProjectionDialog::checkDefinition( const QString &definition, QString &error, QString *projAcronym,
    QString *ellipsoidAcronym, bool *geographic )
{
  CrsEditorProj proj;
  PJ *crs = nullptr;
  if ( !crsEditorTransformation( proj, definition, error, &crs ) )
    return false;

  // A PROJ string is searched for its acronyms as typed. WKT has no such keys, so PROJ first
  // exports the CRS as a PROJ string.
  QString projForm = crsEditorIsWkt( definition ) ? QString() : definition;
  if ( projForm.isEmpty() )
  {
    const char *options[] = { "MULTILINE=NO", nullptr };
    const char *text = proj_as_proj_string( proj.ctx, crs, PJ_PROJ_4, options );
    // The exported text belongs to the CRS object and is copied before proj destroys it. A CRS
    // with no PROJ string form gives null, which makes both acronyms null.
    projForm = text ? QString::fromUtf8( text ) : QString();
  }
  if ( projAcronym )
    *projAcronym = projAcronymOf( projForm );
  if ( ellipsoidAcronym )
    *ellipsoidAcronym = ellipsoidAcronymOf( projForm );
  if ( geographic )
  {
    const PJ_TYPE type = proj_get_type( crs );
    *geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS || type == PJ_TYPE_GEOGRAPHIC_CRS;
  }
  return true;
}

bool SkrCustomProjectionDialog::testTransform( const QString &definition, double east, double north, double &x, double &y, QString &error )
{
  CrsEditorProj proj;
  PJ *op = crsEditorTransformation( proj, definition, error );
  if ( !op )
    return false;
  // Clears any error left from setting up the operation, so that the check below sees only the
  // outcome of this one transformation.
  proj_errno_reset( op );
  const PJ_COORD result = proj_trans( op, PJ_FWD, proj_coord( east, north, 0, 0 ) );
  // PROJ marks a failed point with HUGE_VAL coordinates, so the values are checked as well as the
  // error number. x and y are left untouched on failure.
  if ( proj_errno( op ) != 0 || !std::isfinite( result.xy.x ) || !std::isfinite( result.xy.y )
       || result.xy.x == HUGE_VAL || result.xy.y == HUGE_VAL )
  {
    error = QString::fromUtf8( proj_context_errno_string( proj.ctx, proj_errno( op ) ) );
    return false;
  }
  x = result.xy.x;
  y = result.xy.y;
  return true;
}

bool SkrCustomProjectionDialog::copyProjectionFamily( const QString &acronym, QString &error )
{
  // An empty acronym, as for a CRS with no PROJ string form, has no family to copy and counts as
  // success.
  if ( acronym.isEmpty() )
    return true;
  QString name;
  QString notes;
  QString parameters;
  {
    CrsEditorDb srsDb( SkrApplication::srsDbFilePath(), false );
    if ( !srsDb )
    {
      SkrDebug( QStringLiteral( "Can't open database %1 [%2]" ).arg( SkrApplication::srsDbFilePath(), srsDb.error() ) );
      return true; // nothing to copy from: the definition itself is stored
    }
    CrsEditorStatement st( srsDb, "select name,notes,parameters from tbl_projection where acronym=?", QVariantList { acronym } );
    // A family unknown to the system database is no error either; false is kept for a failed
    // write.
    if ( st.step() != SQLITE_ROW )
      return true;
    name = st.text( 0 );
    notes = st.text( 1 );
    parameters = st.text( 2 );
  }

  CrsEditorDb db( SkrApplication::skerryUserDbFilePath(), true );
  // The acronym is bound twice, as the new value and for the existence test. If the family is
  // already there, no row is inserted and the step still ends in SQLITE_DONE, so repeated saves
  // add no duplicates. An unopened database shows up here as a failed step.
  CrsEditorStatement insert( db, "insert into tbl_projection(acronym,name,notes,parameters) select ?,?,?,? "
                             "where not exists (select 1 from tbl_projection where acronym=?)",
                             QVariantList { acronym, name, notes, parameters, acronym } );
  if ( insert.step() != SQLITE_DONE )
  {
    error = db.error();
    return false;
  }
  return true;
}

// Validates first and writes last: every early return happens before anything is stored and leaves
// the user's input in place. New-record mode decides between an insert and an update of the shown
// row.
void SkrCustomProjectionDialog::on_pbnSave_clicked()
{
  const QString name = leName->text();
  const QString parameters = leParameters->text();
  const QString title = tr( "Skerry Custom Projection" );
  const QString invalid = tr( "This proj4 projection definition is not valid." );

  if ( name.isEmpty() )
  {
    SkrShownText::information( this, title, invalid + tr( " Please give the projection a name before pressing save." ) );
    return;
  }
  if ( parameters.trimmed().isEmpty() )
  {
    SkrShownText::information( this, title, invalid + tr( " Please add the parameters before pressing save." ) );
    return;
  }
  // WKT carries no "+proj=" key, so that requirement applies to PROJ strings only.
  const bool wkt = crsEditorIsWkt( parameters );
  if ( !wkt && getProjFromParameters().isNull() )
  {
    SkrShownText::information( this, title, invalid + tr( " Please add a proj= clause before pressing save." ) );
    return;
  }
  QString error;
  QString projAcronym;
  QString ellipsoidAcronym;
  bool geographic = false;
  if ( !checkDefinition( parameters, error, &projAcronym, &ellipsoidAcronym, &geographic ) )
  {
    SkrShownText::information( this, title, invalid + tr( " Please correct before pressing save." ) + QLatin1Char( '\n' ) + error );
    return;
  }
  if ( !wkt )
  {
    projAcronym = getProjFromParameters();
    ellipsoidAcronym = getEllipseFromParameters();
  }
  // A null text could be bound as SQL NULL by CrsEditorStatement, so missing acronyms are stored
  // as empty text.
  if ( ellipsoidAcronym.isNull() )
    ellipsoidAcronym = QStringLiteral( "" );
  if ( projAcronym.isNull() )
    projAcronym = QStringLiteral( "" );

  const QString dbPath = SkrApplication::skerryUserDbFilePath();
  CrsEditorDb db( dbPath, true );
  if ( !db )
  {
    SkrShownText::warning( this, title, tr( "The definition could not be stored: the user database %1 cannot be opened (%2)." )
                           .arg( dbPath, db.error() ) );
    return;
  }

  bool ok = false;
  if ( mNewRecordMode )
  {
    // one writer at a time: the next free id is taken and used in one transaction
    ok = db.exec( "BEGIN IMMEDIATE" );
    qint64 newId = USER_CRS_START_ID;
    if ( ok )
    {
      CrsEditorStatement maxId( db, "select max(srs_id) from tbl_srs" );
      // On an empty table max() still returns one row holding NULL, which reads as 0; the id then
      // stays USER_CRS_START_ID. The same lower limit applies if all stored ids are below the user
      // range. If the highest id is USER_CRS_START_ID + 4, the new one is USER_CRS_START_ID + 5.
      if ( maxId.step() == SQLITE_ROW )
        newId = std::max<qint64>( newId, maxId.integer( 0 ) + 1 );
      CrsEditorStatement insert( db, "insert into tbl_srs (srs_id,description,projection_acronym,ellipsoid_acronym,parameters,is_geo,deprecated) "
                                 "values (?,?,?,?,?,?,0)",
                                 QVariantList { newId, name, projAcronym, ellipsoidAcronym, parameters, geographic ? 1 : 0 } );
      ok = insert.step() == SQLITE_DONE;
    }
    // Both statements have been finalized with the block above, so none is pending when the
    // transaction commits.
    if ( ok )
      ok = db.exec( "COMMIT" );
    if ( !ok )
    {
      // The message is fetched before the rollback, which would replace it with its own result.
      error = db.error();
      db.exec( "ROLLBACK" );
    }
  }
  else
  {
    CrsEditorStatement update( db, "update tbl_srs set description=?,projection_acronym=?,ellipsoid_acronym=?,parameters=?,is_geo=? where srs_id=?",
                               QVariantList { name, projAcronym, ellipsoidAcronym, parameters, geographic ? 1 : 0, mShownSrsId.toLongLong() } );
    // An update whose id matches no row also ends in SQLITE_DONE, so the count of changed rows is
    // needed to notice that the definition has gone.
    ok = update.step() == SQLITE_DONE && sqlite3_changes( db.get() ) == 1;
    if ( !ok )
      error = sqlite3_changes( db.get() ) == 0 && update ? tr( "the definition is no longer in the database" ) : db.error();
  }

  if ( !ok )
  {
    SkrDebug( QStringLiteral( "update or insert failed in custom projection dialog: %1" ).arg( error ) );
    SkrShownText::warning( this, title, tr( "The definition could not be stored: %1" ).arg( error ) );
    return;
  }

  QString copyError;
  // Runs after the definition is stored; a failure only brings a warning and does not undo the
  // save.
  if ( !copyProjectionFamily( projAcronym, copyError ) )
    SkrShownText::warning( this, title, tr( "The projection family %1 could not be copied into the user database: %2" ).arg( projAcronym, copyError ) );

  if ( mNewRecordMode )
  {
    leaveNewRecordMode();
    // The new id is the highest, so the new row is the last one. The count must grow first,
    // because the move to Last takes its position from it: with 3 rows before, the counter shows
    // "4 of 4".
    ++mRecordCount;
    on_pbnLast_clicked();
  }
  // New-record mode had disabled this button, and the move to Last does not enable it again.
  pbnDelete->setEnabled( true );
}

void SkrCustomProjectionDialog::on_pbnDelete_clicked()
{
  if ( mShownSrsId.isEmpty() )
    return;
  const QMessageBox::StandardButton answer = SkrShownText::warning( this, tr( "Delete Projection Definition?" ),
      tr( "Deleting a projection definition is not reversable. Do you want to delete it?" ),
      QMessageBox::Ok | QMessageBox::Cancel );
  if ( answer != QMessageBox::Ok )
    return;

  {
    // The id condition keeps rows below the user range from being deleted. The inner block closes
    // the connection before the dialog reads the table again.
    CrsEditorDb db( SkrApplication::skerryUserDbFilePath(), true );
    CrsEditorStatement remove( db, "delete from tbl_srs where srs_id=? and srs_id>=?",
                               QVariantList { mShownSrsId.toLongLong(), USER_CRS_START_ID } );
    if ( remove.step() != SQLITE_DONE )
    {
      SkrShownText::warning( this, tr( "Skerry Custom Projection" ), tr( "The definition could not be deleted: %1" ).arg( db.error() ) );
      return;
    }
  }

  --mRecordCount;
  if ( mRecordCount < 1 )
  {
    enterNewRecordMode();
  }
  else if ( mPosition == 1 )
  {
    // Going through Next would enable the First and Previous buttons although the row is at
    // position 1.
    on_pbnFirst_clicked();
  }
  else if ( mPosition > mRecordCount )
  {
    // The last row was deleted: with 3 of 3 gone the count is 2 and position 3 lies beyond it.
    on_pbnLast_clicked();
  }
  else
  {
    // the row after the deleted one takes its position
    --mPosition;
    // mShownSrsId still holds the deleted id, so Next finds the row after it. Deleting 2 of 3
    // leaves a count of 2; without the decrement the guard in on_pbnNext_clicked() would see 2 >=
    // 2 and return. With it the position goes from 2 to 1 and back to 2, showing the former third
    // row.
    on_pbnNext_clicked();
  }
}

// Works on the test panel's own definition field, so a definition can be tried without saving it
// or changing the shown row.
void SkrCustomProjectionDialog::on_pbnCalculate_clicked()
{
  const QString title = tr( "Skerry Custom Projection" );
  const QString definition = leTestParameters->text();
  SkrDebug( QStringLiteral( "My proj: %1" ).arg( definition ) );

  auto clearResults = [this]
  {
    projectedX->clear();
    projectedY->clear();
  };

  QString error;
  // For a blank definition the check is skipped and error stays empty, so the message then has no
  // second line.
  if ( definition.trimmed().isEmpty() || !checkDefinition( definition, error ) )
  {
    SkrShownText::information( this, title, tr( "This proj4 projection definition is not valid." )
                               + ( error.isEmpty() ? QString() : QLatin1Char( '\n' ) + error ) );
    clearResults();
    return;
  }

  bool okNorth = false;
  bool okEast = false;
  // Input is parsed in the C locale, with a decimal point whatever the user's settings, while the
  // results below are formatted in the user's locale with 4 decimals.
  const double north = QLocale::c().toDouble( northWGS84->text().trimmed(), &okNorth );
  const double east = QLocale::c().toDouble( eastWGS84->text().trimmed(), &okEast );
  if ( !okNorth || !okEast )
  {
    SkrShownText::information( this, title, tr( "Northing and Easthing must be in decimal form." ) );
    clearResults();
    return;
  }

  double x = 0;
  double y = 0;
  if ( !testTransform( definition, east, north, x, y, error ) )
  {
    projectedX->setText( tr( "Error" ) );
    projectedY->setText( tr( "Error" ) );
    SkrDebug( error );
    return;
  }
  projectedX->setText( QLocale().toString( y, 'f', 4 ) );
  projectedY->setText( QLocale().toString( x, 'f', 4 ) );
}

void SkrCustomProjectionDialog::on_buttonBox_helpRequested()
{
  // The help page is chosen by class name, so renaming the class changes the key that is looked
  // up.
  SkrContextHelp::run( metaObject()->className() );
}

// Returns the first column of the first match. A database that cannot be opened, a value without a
// match and a stored NULL all give the same null text, so callers cannot tell them apart.
QString SkrCustomProjectionDialog::lookUp( const char *sql, const QString &value )
{
  CrsEditorDb db( SkrApplication::srsDbFilePath(), false );
  if ( !db )
  {
    SkrDebug( QStringLiteral( "Can't open database: %1" ).arg( db.error() ) );
    return QString();
  }
  CrsEditorStatement st( db, sql, QVariantList { value } );
  if ( st.step() == SQLITE_ROW )
    return st.text( 0 );
  return QString();
}

QString SkrCustomProjectionDialog::getProjectionFamilyName( const QString &acronym )
{
  return lookUp( "select name from tbl_projection where acronym=?", acronym );
}

QString SkrCustomProjectionDialog::getEllipsoidName( const QString &acronym )
{
  return lookUp( "select name from tbl_ellipsoid where acronym=?", acronym );
}

QString SkrCustomProjectionDialog::getProjectionFamilyAcronym( const QString &name )
{
  return lookUp( "select acronym from tbl_projection where name=?", name );
}

QString SkrCustomProjectionDialog::getEllipsoidAcronym( const QString &name )
{
  return lookUp( "select acronym from tbl_ellipsoid where name=?", name );
}
