#ifndef SKROVERLAYOBJECT_H
#define SKROVERLAYOBJECT_H

#include <QList>

#include <memory>

#include "skrpoint.h"
#include "skerry_core_export.h"

class SkrGeometry;

/**
 * One item that a vector overlay places on the map for a feature (a diagram, a symbol):
 * its size in pixels, its rotation in degrees, the geometry it belongs to and the map
 * positions at which it is drawn.
 *
 * The object keeps its own copy of the geometry it is given.
 */
class SKERRY_CORE_EXPORT SkrOverlayObject
{
  public:
    SkrOverlayObject( int width = 0, int height = 0, double rotation = 0, const SkrGeometry *geometry = nullptr );
    SkrOverlayObject( const SkrOverlayObject &other );
    SkrOverlayObject &operator=( const SkrOverlayObject &other );
    virtual ~SkrOverlayObject();

    int width() const { return mWidth; }
    void setWidth( int width ) { mWidth = width; }
    int height() const { return mHeight; }
    void setHeight( int height ) { mHeight = height; }
    double rotation() const { return mRotation; }
    void setRotation( double rotation ) { mRotation = rotation; }

    //! The object's own geometry, or null.
    SkrGeometry *geometry() const { return mGeometry.get(); }
    //! Replaces the geometry by a copy of \a geometry (null: none).
    void setGeometry( const SkrGeometry *geometry );

    /**
     * Where the object is drawn: its first position, else the centre of its geometry's
     * bounding box, else (0, 0).
     */
    SkrPoint position() const;
    QList<SkrPoint> positions() const { return mPositions; }
    void addPosition( const SkrPoint &position ) { mPositions.append( position ); }

  private:
    int mWidth = 0;
    int mHeight = 0;
    double mRotation = 0;
    std::unique_ptr<SkrGeometry> mGeometry;
    QList<SkrPoint> mPositions;
};

#endif // SKROVERLAYOBJECT_H
