#ifndef SKRLABELATTRIBUTES_H
#define SKRLABELATTRIBUTES_H

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>

#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;

/**
 * One set of text attributes of the classic labels: text, font family, size, style flags,
 * colour, offset, angle, alignment, buffer, border, multiline and selected-only flags.
 *
 * Most attributes also remember whether they were set at all (the "IsSet" queries): a
 * label draws with an attribute only where it is set, and a set of attributes made with
 * the default flag sets the common ones to sensible values. Sizes and offsets carry a unit,
 * MapUnits or PointUnits.
 *
 * The alignment is the toolkit's alignment flags (Qt::Alignment as an int) and says which
 * point of the label box lies at the anchor point: AlignRight | AlignBottom puts the label
 * above and to the left of the point.
 */
class SKERRY_CORE_EXPORT SkrLabelAttributes
{
  public:
    enum Units
    {
      MapUnits = 0,
      PointUnits
    };

    //! With \a def the common attributes take their defaults (12 point, black, centred...).
    explicit SkrLabelAttributes( bool def = true );
    SkrLabelAttributes( const SkrLabelAttributes & ) = default;
    SkrLabelAttributes &operator=( const SkrLabelAttributes & ) = default;
    ~SkrLabelAttributes();

    //! Name of a units code ("mu", "pt").
    static QString unitsName( int units );
    //! Units code of a name; PointUnits for a name it does not know.
    static int unitsCode( const QString &name );
    //! Name of an alignment ("center", "aboveleft", ...).
    static QString alignmentName( int alignment );
    //! Alignment of a name; centred for a name it does not know.
    static int alignmentCode( const QString &name );

    void setText( const QString &text );
    bool textIsSet() const { return mTextIsSet; }
    const QString text() const { return mText; }

    void setFamily( const QString &family );
    bool familyIsSet() const { return mFamilyIsSet; }
    const QString family() const { return mFont.family(); }

    void setBold( bool enable );
    bool boldIsSet() const { return mBoldIsSet; }
    bool bold() const { return mFont.bold(); }

    void setItalic( bool enable );
    bool italicIsSet() const { return mItalicIsSet; }
    bool italic() const { return mFont.italic(); }

    void setUnderline( bool enable );
    bool underlineIsSet() const { return mUnderlineIsSet; }
    bool underline() const { return mFont.underline(); }

    void setStrikeOut( bool enable );
    bool strikeOutIsSet() const { return mStrikeOutIsSet; }
    bool strikeOut() const { return mFont.strikeOut(); }

    //! Font size \a size in \a type units (Units).
    void setSize( double size, int type );
    bool sizeIsSet() const { return mSizeIsSet; }
    int sizeType() const { return mSizeType; }
    double size() const { return mSize; }

    void setColor( const QColor &color );
    bool colorIsSet() const { return mColorIsSet; }
    const QColor &color() const { return mColor; }

    //! Offset of the label from its point; \a y upwards; in \a type units.
    void setOffset( double x, double y, int type );
    bool offsetIsSet() const { return mOffsetIsSet; }
    int offsetType() const { return mOffsetType; }
    double xOffset() const { return mXOffset; }
    double yOffset() const { return mYOffset; }

    //! Angle in degrees, counter-clockwise.
    void setAngle( double angle );
    bool angleIsSet() const { return mAngleIsSet; }
    double angle() const { return mAngle; }
    //! Whether a line's label follows the line's direction instead of the angle.
    bool angleIsAuto() const { return mAngleIsAuto; }
    void setAutoAngle( bool state );

    void setAlignment( int alignment );
    bool alignmentIsSet() const { return mAlignmentIsSet; }
    int alignment() const { return mAlignment; }

    bool bufferEnabled() const { return mBufferEnabled; }
    void setBufferEnabled( bool useBufferFlag );

    //! Buffer width \a size in \a type units (Units).
    void setBufferSize( double size, int type );
    bool bufferSizeIsSet() const { return mBufferSizeIsSet; }
    int bufferSizeType() const { return mBufferSizeType; }
    double bufferSize() const { return mBufferSize; }

    void setBufferColor( const QColor &color );
    bool bufferColorIsSet() const { return mBufferColorIsSet; }
    QColor bufferColor() const { return mBufferBrush.color(); }

    void setBufferStyle( Qt::BrushStyle style );
    bool bufferStyleIsSet() const { return mBufferStyleIsSet; }
    Qt::BrushStyle bufferStyle() const { return mBufferBrush.style(); }

    void setBorderColor( const QColor &color );
    bool borderColorIsSet() const { return mBorderColorIsSet; }
    QColor borderColor() const { return mBorderPen.color(); }

    void setBorderWidth( int width );
    bool borderWidthIsSet() const { return mBorderWidthIsSet; }
    int borderWidth() const { return mBorderPen.width(); }

    void setBorderStyle( Qt::PenStyle style );
    bool borderStyleIsSet() const { return mBorderStyleIsSet; }
    Qt::PenStyle borderStyle() const { return mBorderPen.style(); }

    bool multilineEnabled() const { return mMultilineEnabledFlag; }
    void setMultilineEnabled( bool useMultiline );

    bool selectedOnly() const { return mSelectedOnly; }
    void setSelectedOnly( bool selectedOnly );

    //! The font made of the family and the style flags (its size is not set).
    const QFont &font() const { return mFont; }

  private:
    QString mText;
    bool mTextIsSet = false;

    QFont mFont;
    bool mFamilyIsSet = false;
    bool mBoldIsSet = false;
    bool mItalicIsSet = false;
    bool mUnderlineIsSet = false;
    bool mStrikeOutIsSet = false;

    double mSize = 0.0;
    int mSizeType = PointUnits;
    bool mSizeIsSet = false;

    QColor mColor;
    bool mColorIsSet = false;

    double mXOffset = 0.0;
    double mYOffset = 0.0;
    int mOffsetType = PointUnits;
    bool mOffsetIsSet = false;

    double mAngle = 0.0;
    bool mAngleIsSet = false;
    bool mAngleIsAuto = false;

    int mAlignment = 0;
    bool mAlignmentIsSet = false;

    bool mBufferEnabled = false;
    double mBufferSize = 0.0;
    int mBufferSizeType = PointUnits;
    bool mBufferSizeIsSet = false;
    QBrush mBufferBrush;
    bool mBufferColorIsSet = false;
    bool mBufferStyleIsSet = false;

    QPen mBorderPen;
    bool mBorderColorIsSet = false;
    bool mBorderWidthIsSet = false;
    bool mBorderStyleIsSet = false;

    bool mMultilineEnabledFlag = false;
    bool mSelectedOnly = false;
};

#endif // SKRLABELATTRIBUTES_H
