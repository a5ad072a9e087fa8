#ifndef SKRRASTERMATRIX_H
#define SKRRASTERMATRIX_H

#include <vector>

#include "skerry_analysis_export.h"

/**
 * A block of raster values the calculator works on: \a columns x \a rows doubles, row by
 * row, or a single number that stands for a block of any size (a constant of the
 * expression). No data is carried as NaN: it goes through arithmetic by itself, and the
 * comparisons and logical operators below keep it too, so a cell is no data in the result
 * whenever one of its operands was.
 */
class SKERRY_ANALYSIS_EXPORT SkrRasterMatrix
{
  public:
    //! A constant 0.
    SkrRasterMatrix() = default;
    //! A block of \a columns x \a rows values, all 0.
    SkrRasterMatrix( int columns, int rows );
    //! The constant \a number.
    explicit SkrRasterMatrix( double number );

    int nColumns() const { return mColumns; }
    int nRows() const { return mRows; }
    //! Whether this is a single number rather than a block.
    bool isNumber() const { return mIsNumber; }
    double number() const { return mNumber; }
    void setNumber( double number );
    //! Makes this a block of \a columns x \a rows (values undefined).
    void setSize( int columns, int rows );
    //! The values of a block, row by row.
    double *data() { return mData.data(); }
    const double *data() const { return mData.data(); }
    size_t size() const { return mData.size(); }

    enum TwoArgOperator
    {
      opPLUS, opMINUS, opMUL, opDIV, opPOW, opEQ, opNE, opGT, opLT, opGE, opLE, opAND, opOR
    };
    enum OneArgOperator
    {
      opSQRT, opSIN, opCOS, opTAN, opASIN, opACOS, opATAN, opSIGN
    };

    //! This = \a op (this).
    void apply( OneArgOperator op );

    /**
     * This = \a a \a op \a b, reusing this block's memory; neither may be this. False when
     * two blocks differ in size.
     */
    bool assign( TwoArgOperator op, const SkrRasterMatrix &a, const SkrRasterMatrix &b );
    //! This = \a op (\a a), reusing this block's memory; \a a may not be this.
    void assign( OneArgOperator op, const SkrRasterMatrix &a );

  private:
    int mColumns = 0;
    int mRows = 0;
    bool mIsNumber = true;
    double mNumber = 0.0;
    std::vector<double> mData;
};

#endif // SKRRASTERMATRIX_H
