#ifndef SKRGEOMETRYVALIDATOR_H
#define SKRGEOMETRYVALIDATOR_H

#include <QList>
#include <QThread>

#include <atomic>
#include <functional>

#include "skrgeometry.h"
#include "skerry_core_export.h"

/**
 * Checks a geometry on a thread of its own and reports every problem it finds with
 * errorFound(), then QThread's finished():
 * - lines with fewer than two points, rings with fewer than four or not closed;
 * - duplicate nodes (a point repeated right after itself);
 * - self-intersections of a line or ring, and rings that cross other rings;
 * - interior rings outside their exterior ring or inside another interior ring;
 * - polygons of a multi-polygon that lie inside one another.
 *
 * The validator works on its own copy of the geometry, so the geometry passed in may go
 * at once. stop() asks a running check to end; after it nothing more is reported.
 * Deleting a running validator stops it and waits for its thread.
 */
class SKERRY_CORE_EXPORT SkrGeometryValidator : public QThread
{
    Q_OBJECT

  public:
    /**
     * A check of (a copy of) \a g. When \a errors is given, the errors are appended to it
     * as well, from the validator's thread: read it only after the thread has finished.
     */
    explicit SkrGeometryValidator( const SkrGeometry *g, QList<SkrGeometry::Error> *errors = nullptr, QObject *parent = nullptr );
    ~SkrGeometryValidator() override;

    void run() override;
    //! Asks a running check to end soon; it reports nothing further.
    void stop();

    //! Runs the checks on the calling thread and appends the errors to \a errors.
    static void validateGeometry( const SkrGeometry *g, QList<SkrGeometry::Error> &errors );

  signals:
    void errorFound( SkrGeometry::Error error );

  private:
    typedef std::function<void( const SkrGeometry::Error & )> ErrorSink;
    static void check( const SkrGeometry &g, const std::atomic<bool> &stop, const ErrorSink &sink );

    SkrGeometry mGeometry;
    QList<SkrGeometry::Error> *mErrors = nullptr;
    std::atomic<bool> mStop { false };
};

#endif // SKRGEOMETRYVALIDATOR_H
