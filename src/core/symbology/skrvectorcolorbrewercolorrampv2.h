#ifndef SKRVECTORCOLORBREWERCOLORRAMPV2_H
#define SKRVECTORCOLORBREWERCOLORRAMPV2_H

#include <QList>

#include "skrvectorcolorrampv2.h"
#include "skerry_core_export.h"

/**
 * One of the ColorBrewer palettes (SkrColorBrewerPalette): the scheme \a schemeName in
 * its variant of \a colors classes; the value 0 ... 1 picks one of the colours. An
 * unknown scheme or class count gives a grey ramp.
 *
 * Properties: "schemeName" and "colors".
 */
class SKERRY_CORE_EXPORT SkrVectorColorBrewerColorRampV2 : public SkrVectorColorRampV2
{
  public:
    SkrVectorColorBrewerColorRampV2( const QString &schemeName = QStringLiteral( "Spectral" ), int colors = 5 );

    static SkrVectorColorRampV2 *create( const SkrStringMap &properties = SkrStringMap() );

    QColor color( double value ) const override;
    QString type() const override { return QStringLiteral( "colorbrewer" ); }
    SkrVectorColorRampV2 *clone() const override;
    SkrStringMap properties() const override;

    QString schemeName() const { return mSchemeName; }
    int colors() const { return mColors; }
    void setSchemeName( const QString &schemeName );
    void setColors( int colors );

    //! Names of the known schemes.
    static QStringList listSchemeNames();
    //! Class counts the scheme \a schemeName comes in.
    static QList<int> listSchemeVariants( const QString &schemeName );

  private:
    void loadPalette();

    QString mSchemeName;
    int mColors;
    QList<QColor> mPalette;
};

#endif // SKRVECTORCOLORBREWERCOLORRAMPV2_H
