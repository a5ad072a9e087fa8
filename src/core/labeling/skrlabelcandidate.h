#ifndef SKRLABELCANDIDATE_H
#define SKRLABELCANDIDATE_H

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include "skerry_core_export.h"

/**
 * One place where a label could go: a box turned about its lower-left corner, or for text
 * that follows a line, one box per character. Map units; angles radians, counter-clockwise.
 *
 * The lower-left corner of a box is where upright text starts (corner 0); the corners run
 * counter-clockwise: 1 lower-right, 2 upper-right, 3 upper-left.
 */
class SKERRY_CORE_EXPORT SkrLabelCandidate
{
  public:
    //! A turned box: lower-left corner, size, angle (with its cosine and sine).
    struct Box
    {
      Box() = default;
      Box( double x, double y, double w, double h, double angle );

      double x = 0;
      double y = 0;
      double w = 0;
      double h = 0;
      double angle = 0;
      double cosA = 1;
      double sinA = 0;

      //! Corner \a i (0 to 3).
      QPointF corner( int i ) const;
      //! The box's bounding rectangle (left/top are the minima).
      QRectF boundingRect() const;
      //! \a p in the box's own frame (x along the text, y up).
      QPointF toLocal( const QPointF &p ) const;
      bool contains( const QPointF &p ) const;
      bool intersects( const Box &other ) const;
      //! Whether the segment a-b meets the box.
      bool intersectsSegment( const QPointF &a, const QPointF &b ) const;
    };

    //! A character of text that follows a line: its box and the character itself.
    struct Glyph
    {
      Box box;
      QString text;
    };

    SkrLabelCandidate() = default;
    //! A one-box candidate of feature \a feature.
    SkrLabelCandidate( int feature, const Box &box, double cost );
    //! A candidate of one box per character (\a glyphs); \a outline is the box of the whole text.
    SkrLabelCandidate( int feature, const QVector<Glyph> &glyphs, const Box &outline, double cost );

    //! The index of the candidate's feature.
    int feature = -1;
    //! Lower is better; from about 0 to a few.
    double cost = 0;
    //! Whether the text runs against the direction of its line.
    bool reversed = false;
    //! The box of the whole label (for text along a line, from its first to its last character).
    Box outline;
    //! The characters of text along a line; empty for a one-box label.
    QVector<Glyph> glyphs;
    QRectF bounds;

    bool isCurved() const { return !glyphs.isEmpty(); }
    //! Whether the two candidates overlap (boxes, or the characters' boxes).
    bool intersects( const SkrLabelCandidate &other ) const;
    bool contains( const QPointF &p ) const;
    bool intersectsSegment( const QPointF &a, const QPointF &b ) const;
    //! Whether the label touches the circle around \a center of \a radius.
    bool intersectsDisc( const QPointF &center, double radius ) const;

  private:
    void updateBounds();
};

Q_DECLARE_TYPEINFO( SkrLabelCandidate::Box, Q_PRIMITIVE_TYPE );
Q_DECLARE_TYPEINFO( SkrLabelCandidate::Glyph, Q_MOVABLE_TYPE );
Q_DECLARE_TYPEINFO( SkrLabelCandidate, Q_MOVABLE_TYPE );

#endif // SKRLABELCANDIDATE_H
