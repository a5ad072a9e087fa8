#ifndef SKRCONTRASTENHANCEMENT_H
#define SKRCONTRASTENHANCEMENT_H

#include <QString>
#include <QVector>

#include <memory>

#include "skerry_core_export.h"

class SkrContrastEnhancementFunction;

/**
 * Contrast enhancement of one raster band: the band's data type, a minimum and a maximum
 * value, the algorithm and the function that turns a band value into a display value
 * 0..255 (-1: not drawn).
 *
 * For the integer types up to 16 bits the enhanced values can be kept in a lookup table
 * covering the type's whole range, rebuilt whenever the minimum, the maximum or the
 * algorithm change with the generate-table flag set.
 *
 * The functions of the built-in algorithms belong to the enhancement. A function handed
 * in with setContrastEnhancementFunction() stays its caller's: the caller keeps it alive
 * while the enhancement (or a copy of it) uses it.
 */
class SKERRY_CORE_EXPORT SkrContrastEnhancement
{
  public:
    enum ContrastEnhancementAlgorithm
    {
      NoEnhancement,
      StretchToMinimumMaximum,
      StretchAndClipToMinimumMaximum,
      ClipToMinimumMaximum,
      UserDefinedEnhancement
    };

    //! Raster data types, numbered as GDAL numbers its own.
    enum SkrRasterDataType
    {
      SKR_Unknown = 0,
      SKR_Byte = 1,
      SKR_UInt16 = 2,
      SKR_Int16 = 3,
      SKR_UInt32 = 4,
      SKR_Int32 = 5,
      SKR_Float32 = 6,
      SKR_Float64 = 7,
      SKR_CInt16 = 8,
      SKR_CInt32 = 9,
      SKR_CFloat32 = 10,
      SKR_CFloat64 = 11,
      SKR_TypeCount = 12
    };

    SkrContrastEnhancement( SkrRasterDataType theDatatype = SKR_Byte );
    SkrContrastEnhancement( const SkrContrastEnhancement &other );
    SkrContrastEnhancement &operator=( const SkrContrastEnhancement &other );
    ~SkrContrastEnhancement();

    //! Largest value of \a type (its real part for complex types).
    static double maximumValuePossible( SkrRasterDataType type );
    //! Smallest value of \a type.
    static double minimumValuePossible( SkrRasterDataType type );

    //! The algorithm's name as used in project and style files ("StretchToMinimumMaximum"...).
    static QString contrastEnhancementAlgorithmString( ContrastEnhancementAlgorithm algorithm );
    //! The algorithm of a name; NoEnhancement for an unknown name.
    static ContrastEnhancementAlgorithm contrastEnhancementAlgorithmFromString( const QString &name );

    ContrastEnhancementAlgorithm contrastEnhancementAlgorithm() const { return mContrastEnhancementAlgorithm; }
    SkrRasterDataType rasterDataType() const { return mRasterDataType; }

    //! Display value of \a value: 0..255, or -1 when it is not drawn.
    int enhanceContrast( double value );
    //! Whether \a value is drawn under the current algorithm.
    bool isValueInDisplayableRange( double value );

    double maximumValue() const { return mMaximumValue; }
    double minimumValue() const { return mMinimumValue; }

    /**
     * Chooses the algorithm; the built-in ones get their own function.
     * UserDefinedEnhancement keeps the function set with setContrastEnhancementFunction()
     * (the base function when there is none).
     */
    void setContrastEnhancementAlgorithm( ContrastEnhancementAlgorithm algorithm, bool generateTable = true );
    /**
     * Uses \a function (not taken over: the caller keeps it alive) and switches to
     * UserDefinedEnhancement; null goes back to the base function.
     */
    void setContrastEnhancementFunction( SkrContrastEnhancementFunction *function );
    void setMaximumValue( double value, bool generateTable = true );
    void setMinimumValue( double value, bool generateTable = true );

  private:
    SkrContrastEnhancementFunction *function() const;
    void makeOwnFunction();
    void generateLookupTable();

    ContrastEnhancementAlgorithm mContrastEnhancementAlgorithm = NoEnhancement;
    SkrRasterDataType mRasterDataType;
    double mMinimumValue;
    double mMaximumValue;
    std::unique_ptr<SkrContrastEnhancementFunction> mOwnFunction;
    SkrContrastEnhancementFunction *mUserFunction = nullptr;
    QVector<int> mLookupTable;
    double mLookupTableOffset = 0.0;
    bool mLookupTableValid = false;
};

#endif // SKRCONTRASTENHANCEMENT_H
