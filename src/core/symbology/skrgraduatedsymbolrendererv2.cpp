/*
 * Draws features by the class their numeric attribute falls into, each class being a value range
 * with its own symbol. The breaks functions turn data into lists of upper bounds; createRenderer
 * chains these into touching ranges and colours a clone of the given symbol for each. Ranges can
 * also come from saved XML, SLD or addClass. For drawing, startRender fills mTempSymbols in step
 * with mRanges, symbolForFeature looks both up by the same index, and stopRender ends the pass, so
 * the calls must come in that order. Ranges own their symbols, and copying a range clones its
 * symbol.
 */
#include "skrbusyobjects.h"
#include "skrgraduatedsymbolrendererv2.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "skrfeature.h"
#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorcolorrampv2.h"
#include "skrvectorlayer.h"

namespace
{
  //! The finite values of \a values, sorted.
  QList<double> finiteSorted( const QList<double> &values )
  {
    QList<double> out;
    out.reserve( values.size() );
    for ( double v : values )
    {
      // NaN has no place in the ordering std::sort relies on, so it must be dropped before the
      // sort.
      if ( std::isfinite( v ) )
        out << v;
    }
    std::sort( out.begin(), out.end() );
    return out;
  }

  //! \a breaks without values that do not grow.
  QList<double> strictlyIncreasing( const QList<double> &breaks )
  {
    QList<double> out;
    for ( double b : breaks )
    {
      // Each value is compared with the last one kept, and nothing is sorted: 1, 3, 3, 2, 5
      // becomes 1, 3, 5.
      if ( std::isfinite( b ) && ( out.isEmpty() || b > out.last() ) )
        out << b;
    }
    return out;
  }

  // save writes these names and create compares against them, so changing one makes files already
  // saved with it load as Custom.
  const char *modeName( SkrGraduatedSymbolRendererV2::Mode mode )
  {
    switch ( mode )
    {
      case SkrGraduatedSymbolRendererV2::EqualInterval: return "equal";
      case SkrGraduatedSymbolRendererV2::Quantile: return "quantile";
      case SkrGraduatedSymbolRendererV2::Jenks: return "jenks";
      case SkrGraduatedSymbolRendererV2::StdDev: return "stddev";
      case SkrGraduatedSymbolRendererV2::Pretty: return "pretty";
      case SkrGraduatedSymbolRendererV2::Custom: return "custom";
    }
    return "custom";
  }
}

// The range takes over the symbol, which may be null; a caller that wants to keep its own must
// pass a clone.
SkrRendererRangeV2::SkrRendererRangeV2( double lowerValue, double upperValue, SkrSymbolV2 *symbol, const QString &label )
  : mLowerValue( lowerValue )
  , mUpperValue( upperValue )
  , mSymbol( symbol )
  , mLabel( label )
{
}

// The copy gets its own clone of the symbol, so a pointer taken from one range never refers to the
// symbol of its copy.
SkrRendererRangeV2::SkrRendererRangeV2( const SkrRendererRangeV2 &other )
  : mLowerValue( other.mLowerValue )
  , mUpperValue( other.mUpperValue )
  , mSymbol( other.mSymbol ? other.mSymbol->clone() : nullptr )
  , mLabel( other.mLabel )
{
}

SkrRendererRangeV2 &SkrRendererRangeV2::operator=( const SkrRendererRangeV2 &other )
{
  if ( this != &other )
  {
    mLowerValue = other.mLowerValue;
    mUpperValue = other.mUpperValue;
    mSymbol.reset( other.mSymbol ? other.mSymbol->clone() : nullptr );
    mLabel = other.mLabel;
  }
  return *this;
}

SkrRendererRangeV2::~SkrRendererRangeV2() = default;

void SkrRendererRangeV2::setSymbol( SkrSymbolV2 *s )
{
  // Setting the symbol the range already holds must not delete it.
  if ( s != mSymbol.get() )
    mSymbol.reset( s );
}

QString SkrRendererRangeV2::dump() const
{
  // the symbol's layers may remove the range from its renderer: nothing of it is read after them
  const QString head = QStringLiteral( "%1 - %2::%3::" ).arg( mLowerValue ).arg( mUpperValue ).arg( mLabel );
  return head + ( mSymbol ? mSymbol->dump() : QStringLiteral( "NULL" ) ) + QLatin1Char( '\n' );
}

SkrGraduatedSymbolRendererV2::SkrGraduatedSymbolRendererV2( const QString &attrName, const SkrRangeList &ranges )
  : SkrFeatureRendererV2( QStringLiteral( "graduatedSymbol" ) )
  , mAttrName( attrName )
  , mRanges( ranges )
{
}

// The layer, the field indexes and the temporary symbols belong to a render in progress and are
// not copied; the new renderer needs its own startRender before it draws.
SkrGraduatedSymbolRendererV2::SkrGraduatedSymbolRendererV2( const SkrGraduatedSymbolRendererV2 &other )
  : SkrFeatureRendererV2( other )
  , mAttrName( other.mAttrName )
  , mRanges( other.mRanges )
  , mMode( other.mMode )
  , mSourceSymbol( other.mSourceSymbol ? other.mSourceSymbol->clone() : nullptr )
  , mSourceColorRamp( other.mSourceColorRamp ? other.mSourceColorRamp->clone() : nullptr )
  , mRotationField( other.mRotationField )
  , mSizeScaleField( other.mSizeScaleField )
{
}

SkrGraduatedSymbolRendererV2 &SkrGraduatedSymbolRendererV2::operator=( const SkrGraduatedSymbolRendererV2 &other )
{
  if ( this != &other )
  {
    SkrFeatureRendererV2::operator=( other );
    mAttrName = other.mAttrName;
    mRanges = other.mRanges;
    mMode = other.mMode;
    mSourceSymbol.reset( other.mSourceSymbol ? other.mSourceSymbol->clone() : nullptr );
    mSourceColorRamp.reset( other.mSourceColorRamp ? other.mSourceColorRamp->clone() : nullptr );
    mRotationField = other.mRotationField;
    mSizeScaleField = other.mSizeScaleField;
    // The temporary symbols were made for the ranges just replaced, and their indexes no longer
    // match.
    SkrBusyObjects::deleteAllWhenIdle( mTempSymbols );
    mTempSymbols.clear();
  }
  return *this;
}

SkrGraduatedSymbolRendererV2::~SkrGraduatedSymbolRendererV2()
{
  SkrBusyObjects::deleteAllWhenIdle( mTempSymbols );
}

int SkrGraduatedSymbolRendererV2::rangeIndexForValue( double value ) const
{
  for ( int i = 0; i < mRanges.count(); ++i )
  {
    // Both bounds are included and the first match wins, so with ranges 0 - 10 and 10 - 20 the
    // value 10 belongs to the first. A value in a gap, or NaN, matches no range and gives -1.
    if ( mRanges.at( i ).lowerValue() <= value && value <= mRanges.at( i ).upperValue() )
      return i;
  }
  return -1;
}

SkrSymbolV2 *SkrGraduatedSymbolRendererV2::symbolForValue( double value )
{
  const int index = rangeIndexForValue( value );
  return index >= 0 ? mRanges.at( index ).symbol() : nullptr;
}

SkrSymbolV2 *SkrGraduatedSymbolRendererV2::symbolForFeature( SkrFeature &feature )
{
  const QVariant v = featureAttribute( feature, mAttrName, mLayer, mAttrIndex );
  bool ok = false;
  const double value = v.toDouble( &ok );
  // Null is tested apart from the conversion, since a null attribute could otherwise read as 0 and
  // be drawn in whichever class holds 0. Features refused here get no symbol.
  if ( !v.isValid() || v.isNull() || !ok || !std::isfinite( value ) )
    return nullptr;
  const int index = rangeIndexForValue( value );
  if ( index < 0 )
    return nullptr;
  // The temporary symbol at the same index goes along with the range's own; value() gives null
  // instead of failing when the list has no such entry.
  return dataDefinedClassSymbol( mRanges.at( index ).symbol(), mTempSymbols.value( index ), feature, mLayer,
                                 mRotationField, mRotationIndex, mSizeScaleField, mSizeScaleIndex );
}

void SkrGraduatedSymbolRendererV2::startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer )
{
  mLayer = vlayer;
  // The indexes are reset for each render, so none found for another layer or field is carried
  // over.
  mAttrIndex = -2;
  mRotationIndex = -2;
  mSizeScaleIndex = -2;
  // Leftovers of an earlier render must go before the loop appends one entry per range; otherwise
  // the positions in mTempSymbols would no longer be range indexes.
  SkrBusyObjects::deleteAllWhenIdle( mTempSymbols );
  mTempSymbols.clear();

  for ( const SkrRendererRangeV2 &range : qAsConst( mRanges ) )
    mTempSymbols << startRenderClassSymbol( range.symbol(), context, vlayer, mRotationField, mSizeScaleField );
}

void SkrGraduatedSymbolRendererV2::stopRender( SkrRenderContext &context )
{
  // classSymbols is used here and not symbols, because it keeps null entries and so stays in step
  // with mTempSymbols.
  stopRenderClassSymbols( classSymbols(), mTempSymbols, context );
  mLayer = nullptr;
}

QList<QString> SkrGraduatedSymbolRendererV2::usedAttributes()
{
  return classUsedAttributes( mAttrName, mRotationField, mSizeScaleField, classSymbols() );
}

QString SkrGraduatedSymbolRendererV2::dump()
{
  QString s = QStringLiteral( "GRADUATED: attr %1\n" ).arg( mAttrName );
  // the symbols' layers may change the ranges: the symbols removed go once the dump is done
  const SkrBusyObjects::Hold busy;
  // The count is read again on each pass and no iterator is held, so the loop ends correctly even
  // if a dump removes ranges.
  for ( int i = 0; i < mRanges.count(); ++i )
    s += mRanges.at( i ).dump();
  return s;
}

SkrFeatureRendererV2 *SkrGraduatedSymbolRendererV2::clone()
{
  return new SkrGraduatedSymbolRendererV2( *this );
}

SkrSymbolV2List SkrGraduatedSymbolRendererV2::symbols()
{
  SkrSymbolV2List list = classSymbols();
  // Callers get real symbols only, so a position in this list need not be a range index;
  // classSymbols keeps that match.
  list.removeAll( nullptr );
  return list;
}

SkrSymbolV2List SkrGraduatedSymbolRendererV2::classSymbols() const
{
  SkrSymbolV2List list;
  for ( const SkrRendererRangeV2 &range : qAsConst( mRanges ) )
    list << range.symbol();
  return list;
}

bool SkrGraduatedSymbolRendererV2::updateRangeSymbol( int rangeIndex, SkrSymbolV2 *symbol )
{
  if ( rangeIndex < 0 || rangeIndex >= mRanges.size() )
  {
    // The symbol is taken over even when the index is bad, so the caller must not delete it in
    // either case.
    delete symbol;
    return false;
  }
  mRanges[rangeIndex].setSymbol( symbol );
  return true;
}

bool SkrGraduatedSymbolRendererV2::updateRangeLabel( int rangeIndex, const QString &label )
{
  if ( rangeIndex < 0 || rangeIndex >= mRanges.size() )
    return false;
  mRanges[rangeIndex].setLabel( label );
  return true;
}

bool SkrGraduatedSymbolRendererV2::updateRangeUpperValue( int rangeIndex, double value )
{
  if ( rangeIndex < 0 || rangeIndex >= mRanges.size() || !std::isfinite( value ) )
    return false;
  // Only this range changes. Its neighbours keep their bounds, so the edit can open a gap, whose
  // values get no symbol, or an overlap, where the earlier range wins.
  mRanges[rangeIndex].setUpperValue( value );
  return true;
}

bool SkrGraduatedSymbolRendererV2::updateRangeLowerValue( int rangeIndex, double value )
{
  if ( rangeIndex < 0 || rangeIndex >= mRanges.size() || !std::isfinite( value ) )
    return false;
  mRanges[rangeIndex].setLowerValue( value );
  return true;
}

void SkrGraduatedSymbolRendererV2::addClass( SkrSymbolV2 *symbol )
{
  // The new class starts where the last one ends and repeats its width: after 10 - 15 comes 15 -
  // 20. The first class of all is 0 - 1, and a last range without a positive width is followed by
  // one of width 1.
  double lower = 0;
  double width = 1;
  if ( !mRanges.isEmpty() )
  {
    lower = mRanges.last().upperValue();
    const double lastWidth = mRanges.last().upperValue() - mRanges.last().lowerValue();
    if ( lastWidth > 0 )
      width = lastWidth;
  }
  const double upper = lower + width;
  // The symbol is cloned, so unlike updateRangeSymbol this leaves the caller's symbol with the
  // caller.
  mRanges.append( SkrRendererRangeV2( lower, upper, symbol ? symbol->clone() : nullptr,
                                      QStringLiteral( "%1 - %2" ).arg( lower, 0, 'f', 4 ).arg( upper, 0, 'f', 4 ) ) );
}

void SkrGraduatedSymbolRendererV2::deleteClass( int idx )
{
  if ( idx >= 0 && idx < mRanges.size() )
    mRanges.removeAt( idx );
}

void SkrGraduatedSymbolRendererV2::setSourceSymbol( SkrSymbolV2 *sym )
{
  // The renderer takes over the symbol, and setting the one it already holds must not delete it.
  if ( sym != mSourceSymbol.get() )
    mSourceSymbol.reset( sym );
}

void SkrGraduatedSymbolRendererV2::setSourceColorRamp( SkrVectorColorRampV2 *ramp )
{
  if ( ramp != mSourceColorRamp.get() )
    mSourceColorRamp.reset( ramp );
}

QList<double> SkrGraduatedSymbolRendererV2::equalIntervalBreaks( double minimum, double maximum, int classes )
{
  QList<double> breaks;
  if ( !std::isfinite( minimum ) || !std::isfinite( maximum ) )
    return breaks;
  if ( minimum > maximum )
    std::swap( minimum, maximum );
  classes = std::max( 1, classes );
  // Only upper bounds are returned: 0 to 10 in 4 classes has a step of 2.5 and gives 2.5, 5, 7.5,
  // 10. The minimum is left for the caller to supply.
  const double step = ( maximum - minimum ) / classes;
  for ( int i = 1; i < classes; ++i )
    breaks << minimum + step * i;
  // The maximum is added as it is and not computed from the step, so rounding cannot leave the
  // largest value outside the last class.
  breaks << maximum;
  return breaks;
}

QList<double> SkrGraduatedSymbolRendererV2::quantileBreaks( QList<double> values, int classes )
{
  values = finiteSorted( values );
  QList<double> breaks;
  if ( values.isEmpty() )
    return breaks;
  classes = std::max( 1, classes );
  const int n = values.size();
  for ( int i = 1; i < classes; ++i )
  {
    // Linear interpolation between the order statistics around position (n-1)*i/classes.
    const double pos = static_cast<double>( n - 1 ) * i / classes;
    // For 1, 2, 4, 8 in 2 classes the position is 3 * 1 / 2 = 1.5, halfway between 2 and 4, so the
    // breaks are 3 and 8. Repeated values can give equal breaks, which createRenderer removes.
    const int lo = static_cast<int>( std::floor( pos ) );
    const double frac = pos - lo;
    const double v = lo + 1 < n ? values.at( lo ) + frac * ( values.at( lo + 1 ) - values.at( lo ) ) : values.at( lo );
    breaks << v;
  }
  breaks << values.last();
  return breaks;
}

QList<double> SkrGraduatedSymbolRendererV2::jenksBreaks( QList<double> values, int classes, int maximumSize )
{
  values = finiteSorted( values );
  QList<double> breaks;
  if ( values.isEmpty() )
    return breaks;
  classes = std::max( 1, classes );

  // The work below grows with the square of the number of values and the tables with values times
  // classes, so long lists are thinned first. A maximumSize of 2 or less turns the sampling off.
  if ( maximumSize > 2 && values.size() > maximumSize )
  {
    // Evenly spaced order statistics keep the shape of the distribution, the ends included.
    QList<double> sample;
    // Ten values thinned to four take the indexes 0, 3, 6 and 9, so the smallest and the largest
    // stay in.
    const int n = values.size();
    for ( int i = 0; i < maximumSize; ++i )
      sample << values.at( static_cast<int>( std::lround( static_cast<double>( i ) * ( n - 1 ) / ( maximumSize - 1 ) ) ) );
    values = sample;
  }

  QList<double> distinct = strictlyIncreasing( values );
  // With at least as many classes as different values, each value closes a class of its own: 2, 2,
  // 5 in 3 classes gives 2 and 5. Past this point there are fewer classes than values.
  if ( classes >= distinct.size() )
    return distinct;

  const int n = values.size();
  const int k = classes;
  // lower[l][j]: first (1-based) value of the last class when the first l values form j classes;
  // var[l][j]: the least total within-class variance of that split.
  std::vector<std::vector<int>> lower( n + 1, std::vector<int>( k + 1, 0 ) );
  std::vector<std::vector<double>> var( n + 1, std::vector<double>( k + 1, 0.0 ) );
  for ( int j = 1; j <= k; ++j )
  {
    // One value alone has no variance however many classes are allowed, so its row stays 0. The
    // other splits start at infinity so that the first candidate replaces them.
    lower[1][j] = 1;
    for ( int l = 2; l <= n; ++l )
      var[l][j] = std::numeric_limits<double>::infinity();
  }

  for ( int l = 2; l <= n; ++l )
  {
    double sum = 0, sumSquares = 0, w = 0, variance = 0;
    for ( int m = 1; m <= l; ++m )
    {
      // The last class grows backwards from value l, one value per pass, and the running sums give
      // its squared deviations without going over the values again.
      const int firstOfClass = l - m + 1;
      const double val = values.at( firstOfClass - 1 );
      w += 1;
      sum += val;
      sumSquares += val * val;
      variance = sumSquares - ( sum * sum ) / w;
      const int before = firstOfClass - 1;
      if ( before != 0 )
      {
        for ( int j = 2; j <= k; ++j )
        {
          // The cost of a split is this last class plus the best split of the values before it.
          // For 1, 2, 10 in 2 classes, {10} costs 0 + 0.5 and {2, 10} costs 32 + 0, so the last
          // class starts at value 3. On a tie the longer last class is kept.
          if ( var[l][j] >= variance + var[before][j - 1] )
          {
            lower[l][j] = firstOfClass;
            var[l][j] = variance + var[before][j - 1];
          }
        }
      }
    }
    lower[l][1] = 1;
    // After the inner loop the variance covers all of the first l values, which is exactly the
    // one-class case that later rows build on.
    var[l][1] = variance;
  }

  QVector<double> upper( k + 1 );
  upper[k] = values.last();
  int last = n;
  for ( int j = k; j >= 2; --j )
  {
    // The borders are read back from the last class to the first. With 1, 2, 10 the last class
    // starts at value 3 (counted from 1), so the class before it ends at index 3 - 2 = 1, the
    // value 2, and the breaks are 2 and 10.
    const int first = lower[last][j];
    upper[j - 1] = values.at( std::max( 0, first - 2 ) );
    last = first - 1;
    if ( last < 1 )
      break;
  }
  for ( int j = 1; j <= k; ++j )
    breaks << upper[j];
  // Equal values can be split between two classes and give the same border twice, so the result
  // may have fewer classes than asked for.
  return strictlyIncreasing( breaks );
}

QList<double> SkrGraduatedSymbolRendererV2::prettyBreaks( double minimum, double maximum, int classes )
{
  QList<double> breaks;
  if ( !std::isfinite( minimum ) || !std::isfinite( maximum ) )
    return breaks;
  if ( minimum > maximum )
    std::swap( minimum, maximum );
  classes = std::max( 1, classes );

  // Round numbers 1, 2, 5 or 10 times a power of ten, chosen as R's pretty() does: the
  // plain cell width, with a bias towards the larger units.
  const double highBias = 1.5;
  const double fiveBias = 0.5 + 1.5 * highBias;
  const double range = maximum - minimum;
  const double magnitude = std::max( std::fabs( minimum ), std::fabs( maximum ) );
  double cell;
  // When the values are practically equal, their difference says nothing about a sensible step, so
  // the cell comes from their magnitude, or from 1 when they are all zero.
  if ( range <= magnitude * 1e-10 || range == 0 )
    cell = ( magnitude > 0 ? magnitude : 1.0 ) / classes;
  else
    cell = range / classes;
  // A range too wide for a double makes the cell infinite, and its logarithm could not be used
  // below; one class up to the maximum is returned instead.
  if ( !( cell > 0 ) || !std::isfinite( cell ) )
    return breaks << maximum;

  // For 0 to 97 in 5 classes the cell is 19.4 and the base 10. 20 is accepted because 0.6 < 1.5 *
  // 9.4, and 50 is refused because 30.6 is not below 2.75 * -0.6, so the unit is 20 and the breaks
  // are 20, 40, 60, 80, 100.
  const double base = std::pow( 10.0, std::floor( std::log10( cell ) ) );
  double unit = base;
  if ( 2 * base - cell < highBias * ( cell - unit ) )
  {
    unit = 2 * base;
    if ( 5 * base - cell < fiveBias * ( cell - unit ) )
    {
      unit = 5 * base;
      if ( 10 * base - cell < highBias * ( cell - unit ) )
        unit = 10 * base;
    }
  }

  // The small tolerance stops rounding noise from adding a class: a minimum of 2.99999999 units
  // counts as 3, and a maximum of 5.00000001 units as 5.
  long long start = static_cast<long long>( std::floor( minimum / unit + 1e-7 ) );
  long long end = static_cast<long long>( std::ceil( maximum / unit - 1e-7 ) );
  // These two loops widen the interval again if the division rounded the wrong way, so that it
  // covers the data up to the tolerance.
  while ( start * unit > minimum + 1e-7 * unit )
    --start;
  while ( end * unit < maximum - 1e-7 * unit )
    ++end;
  if ( end <= start )
    end = start + 1;
  // The number of breaks is bounded here, since each one becomes an entry in the list.
  if ( end - start > 100000 )
    return equalIntervalBreaks( minimum, maximum, classes );
  // The lower edge, start * unit, is left out because the list holds upper bounds only.
  for ( long long i = start + 1; i <= end; ++i )
    breaks << i * unit;
  return breaks;
}

QList<double> SkrGraduatedSymbolRendererV2::stdDevBreaks( QList<double> values, int classes, QList<double> &labels )
{
  labels.clear();
  values = finiteSorted( values );
  QList<double> breaks;
  if ( values.isEmpty() )
    return breaks;
  const int n = values.size();
  double mean = 0;
  for ( double v : qAsConst( values ) )
    mean += v;
  mean /= n;
  double ss = 0;
  for ( double v : qAsConst( values ) )
    ss += ( v - mean ) * ( v - mean );
  // This is the sample deviation, dividing by n - 1, so a single value needs its own case to avoid
  // dividing by zero.
  const double sd = n > 1 ? std::sqrt( ss / ( n - 1 ) ) : 0.0;
  // Written as a negation so that NaN also ends here, with one class labelled 0.
  if ( !( sd > 0 ) )
  {
    breaks << values.last();
    labels << 0.0;
    return breaks;
  }
  // Round breaks are sought in units of the deviation and then scaled back. For 2, 4, 6 in 2
  // classes the mean is 4 and the deviation 2, so -1 to 1 gives 0 and 1, which become the breaks 4
  // and 6. labels stays parallel to the breaks.
  const QList<double> zBreaks = prettyBreaks( ( values.first() - mean ) / sd, ( values.last() - mean ) / sd, classes );
  for ( double z : zBreaks )
  {
    breaks << mean + z * sd;
    labels << z;
  }
  // Rounding must not leave the largest value out of the last class.
  if ( !breaks.isEmpty() && breaks.last() < values.last() )
    breaks.last() = values.last();
  return breaks;
}

SkrGraduatedSymbolRendererV2 *SkrGraduatedSymbolRendererV2::createRenderer( const QList<double> &rawValues, const QString &attrName, int classes,
    Mode mode, SkrSymbolV2 *symbol, SkrVectorColorRampV2 *ramp )
{
  // the symbol and the ramp (a style's, say) live to the end, whatever their code does to their owner
  const SkrBusyObjects::Hold busy( ramp );
  SkrGraduatedSymbolRendererV2 *r = new SkrGraduatedSymbolRendererV2( attrName );
  r->setMode( mode );
  if ( symbol )
    r->setSourceSymbol( symbol->clone() );
  if ( ramp )
    r->setSourceColorRamp( ramp->clone() );

  const QList<double> values = finiteSorted( rawValues );
  // Without usable values or a symbol the renderer comes back with no ranges but with its mode and
  // sources set; the result is not null.
  if ( values.isEmpty() || !symbol )
    return r;
  if ( classes > maxClasses() )
  {
    SkrLogger::warning( QStringLiteral( "%1 classes were asked for; a graduated renderer is made with at most %2." ).arg( classes ).arg( maxClasses() ) );
    classes = maxClasses();
  }
  const double minimum = values.first();
  const double maximum = values.last();

  QList<double> breaks;
  QList<double> stdDevLabels;
  switch ( mode )
  {
    case Quantile:
      breaks = quantileBreaks( values, classes );
      break;
    case Jenks:
      breaks = jenksBreaks( values, classes );
      break;
    case StdDev:
      breaks = stdDevBreaks( values, classes, stdDevLabels );
      break;
    case Pretty:
      breaks = prettyBreaks( minimum, maximum, classes );
      break;
    case EqualInterval:
    case Custom:
      breaks = equalIntervalBreaks( minimum, maximum, classes );
      break;
  }
  // This can shorten the list, after which the deviation labels no longer line up with the breaks;
  // the label code below compares the sizes for that reason.
  breaks = strictlyIncreasing( breaks );
  if ( breaks.isEmpty() )
    breaks << maximum;

  // A rounded first break may lie slightly below the minimum, and the smaller of the two keeps the
  // first range from being reversed. If all values are 5, equal intervals give the single range 5
  // - 5, which still matches 5 because both bounds count.
  double lower = std::min( minimum, breaks.first() );
  const int count = breaks.size();
  for ( int i = 0; i < count; ++i )
  {
    const double upper = breaks.at( i );
    // The position runs from 0 for the first class to 1 for the last: five classes get 0, 0.25,
    // 0.5, 0.75 and 1. A lone class gets 0.
    const double t = count > 1 ? static_cast<double>( i ) / ( count - 1 ) : 0.0;
    SkrSymbolV2 *s = symbol->clone();
    if ( ramp )
      s->setColor( ramp->color( t ) );
    else
    {
      // From white to the symbol's colour.
      const QColor c = symbol->color();
      // The first class keeps 15 percent of the colour so that it does not vanish into white: a
      // channel of 0 becomes 216 there and 0 in the last class. A lone class gets the full colour,
      // and the alpha is unchanged throughout.
      const double f = count > 1 ? 0.15 + 0.85 * t : 1.0;
      s->setColor( QColor( static_cast<int>( 255 + ( c.red() - 255 ) * f ), static_cast<int>( 255 + ( c.green() - 255 ) * f ),
                           static_cast<int>( 255 + ( c.blue() - 255 ) * f ), c.alpha() ) );
    }
    QString label;
    if ( mode == StdDev && i < stdDevLabels.size() && breaks.size() == stdDevLabels.size() )
    {
      label = QStringLiteral( "%1 - %2 (%3 Std Dev)" ).arg( lower, 0, 'f', 4 ).arg( upper, 0, 'f', 4 ).arg( stdDevLabels.at( i ), 0, 'f', 2 );
    }
    else
      label = QStringLiteral( "%1 - %2" ).arg( lower, 0, 'f', 4 ).arg( upper, 0, 'f', 4 );
    r->mRanges << SkrRendererRangeV2( lower, upper, s, label );
    // Neighbours share their border value, which rangeIndexForValue gives to the lower class.
    lower = upper;
  }
  return r;
}

SkrGraduatedSymbolRendererV2 *SkrGraduatedSymbolRendererV2::createRenderer( SkrVectorLayer *vlayer, const QString &attrName, int classes,
    Mode mode, SkrSymbolV2 *symbol, SkrVectorColorRampV2 *ramp )
{
  QList<double> values;
  if ( vlayer )
  {
    const int idx = vlayer->fieldNameIndex( attrName );
    // An unknown field leaves the values empty, so the caller still gets a renderer, only without
    // ranges. The same happens with a null layer.
    if ( idx < 0 )
      SkrLogger::warning( QStringLiteral( "Classification field \"%1\" does not exist in layer %2" ).arg( attrName, vlayer->name() ) );
    else
    {
      vlayer->select( SkrAttributeList() << idx, SkrRectangle(), false, false );
      SkrFeature f;
      while ( vlayer->nextFeature( f ) )
      {
        bool ok = false;
        const QVariant v = f.attribute( idx );
        const double d = v.toDouble( &ok );
        // The same test as in symbolForFeature, so values that would not be drawn do not shape the
        // classes either.
        if ( v.isValid() && !v.isNull() && ok && std::isfinite( d ) )
          values << d;
      }
    }
  }
  return createRenderer( values, attrName, classes, mode, symbol, ramp );
}

SkrFeatureRendererV2 *SkrGraduatedSymbolRendererV2::create( QDomElement &element )
{
  QDomElement symbolsElem = element.firstChildElement( QStringLiteral( "symbols" ) );
  SkrSymbolV2Map symbolMap = SkrSymbolLayerV2Utils::loadSymbols( symbolsElem );

  SkrRangeList ranges;
  const QDomElement rangesElem = element.firstChildElement( QStringLiteral( "ranges" ) );
  for ( QDomElement rangeElem = rangesElem.firstChildElement( QStringLiteral( "range" ) ); !rangeElem.isNull();
        rangeElem = rangeElem.nextSiblingElement( QStringLiteral( "range" ) ) )
  {
    bool okLower = false, okUpper = false;
    const double lower = rangeElem.attribute( QStringLiteral( "lower" ) ).toDouble( &okLower );
    const double upper = rangeElem.attribute( QStringLiteral( "upper" ) ).toDouble( &okUpper );
    const QString symbolName = rangeElem.attribute( QStringLiteral( "symbol" ) );
    // Taking the symbol out of the map hands it to this range alone; a second range naming the
    // same symbol finds nothing and is left out.
    SkrSymbolV2 *symbol = symbolMap.take( symbolName );
    if ( !okLower || !okUpper || !symbol )
    {
      SkrDebug( QStringLiteral( "Unreadable range (symbol \"%1\") left out" ).arg( symbolName ) );
      // The symbol has already left the map, so when only the bounds are unreadable it must be
      // deleted here. Deleting null does nothing.
      delete symbol;
      continue;
    }
    ranges << SkrRendererRangeV2( lower, upper, symbol, rangeElem.attribute( QStringLiteral( "label" ) ) );
  }
  // What remains in the map are symbols that no range took.
  SkrSymbolLayerV2Utils::clearSymbolMap( symbolMap );

  SkrGraduatedSymbolRendererV2 *r = new SkrGraduatedSymbolRendererV2( element.attribute( QStringLiteral( "attr" ) ), ranges );

  r->setSourceSymbol( loadSourceSymbol( element ) );
  r->setSourceColorRamp( loadSourceColorRamp( element ) );

  const QString modeString = element.firstChildElement( QStringLiteral( "mode" ) ).attribute( QStringLiteral( "name" ) );
  // A missing or unknown mode name stays Custom.
  r->setMode( Custom );
  for ( Mode m : { EqualInterval, Quantile, Jenks, StdDev, Pretty, Custom } )
  {
    if ( modeString == QLatin1String( modeName( m ) ) )
      r->setMode( m );
  }
  r->setRotationField( element.firstChildElement( QStringLiteral( "rotation" ) ).attribute( QStringLiteral( "field" ) ) );
  r->setSizeScaleField( element.firstChildElement( QStringLiteral( "sizescale" ) ).attribute( QStringLiteral( "field" ) ) );
  return r;
}

QDomElement SkrGraduatedSymbolRendererV2::save( QDomDocument &doc )
{
  QDomElement rendererElem = doc.createElement( QStringLiteral( RENDERER_TAG_NAME ) );
  saveBase( rendererElem );
  rendererElem.setAttribute( QStringLiteral( "attr" ), mAttrName );

  SkrSymbolV2Map symbols;
  QDomElement rangesElem = doc.createElement( QStringLiteral( "ranges" ) );
  for ( int i = 0; i < mRanges.count(); ++i )
  {
    const SkrRendererRangeV2 &range = mRanges.at( i );
    // The range's index serves as the symbol's name and ties the two elements together, so create
    // can pair them again.
    const QString symbolName = QString::number( i );
    // The map only borrows the symbols. A range without one is still written, but create leaves it
    // out when the file is read.
    if ( range.symbol() )
      symbols.insert( symbolName, range.symbol() );
    QDomElement rangeElem = doc.createElement( QStringLiteral( "range" ) );
    // The shortest text that reads back as the same double, so borders shared by two ranges stay
    // equal after loading.
    rangeElem.setAttribute( QStringLiteral( "lower" ), QString::number( range.lowerValue(), 'g', QLocale::FloatingPointShortest ) );
    rangeElem.setAttribute( QStringLiteral( "upper" ), QString::number( range.upperValue(), 'g', QLocale::FloatingPointShortest ) );
    rangeElem.setAttribute( QStringLiteral( "symbol" ), symbolName );
    rangeElem.setAttribute( QStringLiteral( "label" ), range.label() );
    rangesElem.appendChild( rangeElem );
  }
  rendererElem.appendChild( rangesElem );
  rendererElem.appendChild( SkrSymbolLayerV2Utils::saveSymbols( symbols, QStringLiteral( "symbols" ), doc ) );

  saveSourceSymbolAndRamp( rendererElem, doc, mSourceSymbol.get(), mSourceColorRamp.get() );

  QDomElement modeElem = doc.createElement( QStringLiteral( "mode" ) );
  modeElem.setAttribute( QStringLiteral( "name" ), QLatin1String( modeName( mMode ) ) );
  rendererElem.appendChild( modeElem );

  saveDataDefinedFields( rendererElem, doc, mRotationField, mSizeScaleField );
  return rendererElem;
}

SkrLegendSymbologyList SkrGraduatedSymbolRendererV2::legendSymbologyItems( QSize iconSize )
{
  return legendPixmaps( legendSymbolItems(), iconSize );
}

SkrLegendSymbolList SkrGraduatedSymbolRendererV2::legendSymbolItems()
{
  SkrLegendSymbolList list;
  // The symbols remain the property of their ranges, and a range without a symbol still gets its
  // entry, with null.
  for ( const SkrRendererRangeV2 &range : qAsConst( mRanges ) )
    list << qMakePair( range.label(), range.symbol() );
  return list;
}

void SkrGraduatedSymbolRendererV2::toSld( QDomDocument &doc, QDomElement &element ) const
{
  const SkrStringMap props = sldSymbolProperties();
  for ( const SkrRendererRangeV2 &range : mRanges )
  {
    if ( !range.symbol() )
      continue;
    // 17 significant digits are enough to restore any double exactly, though 0.1 then appears as
    // 0.10000000000000001, also in labels made from the bounds.
    const QString lower = QString::number( range.lowerValue(), 'g', 17 );
    const QString upper = QString::number( range.upperValue(), 'g', 17 );
    const QString label = range.label().isEmpty() ? QStringLiteral( "%1 - %2" ).arg( lower, upper ) : range.label();

    QDomElement rule = SkrSymbolLayerV2Utils::appendSldRule( doc, element, label, label );
    // Both comparisons include the bound, as rangeIndexForValue does.
    rule.appendChild( SkrSymbolLayerV2Utils::createAndFilterElement( doc, mAttrName,
                      QList<QPair<QString, QString>>()
                      << qMakePair( QStringLiteral( "PropertyIsGreaterThanOrEqualTo" ), lower )
                      << qMakePair( QStringLiteral( "PropertyIsLessThanOrEqualTo" ), upper ) ) );
    range.symbol()->toSld( doc, rule, props );
  }
}

SkrFeatureRendererV2 *SkrGraduatedSymbolRendererV2::createFromSld( QDomElement &element, Skerry::GeometryType geomType )
{
  const SkrSymbolV2::SymbolType kind = SkrSymbolLayerV2Utils::symbolTypeForGeometry( geomType );
  QString attribute;
  SkrRangeList ranges;
  const QList<QDomElement> rules = SkrSymbolLayerV2Utils::sldChildren( element, QStringLiteral( "Rule" ) );
  for ( const QDomElement &rule : rules )
  {
    const QDomElement andElement = SkrSymbolLayerV2Utils::sldChild( SkrSymbolLayerV2Utils::sldChild( rule, QStringLiteral( "Filter" ) ),
                                   QStringLiteral( "And" ) );
    // A rule counts as a range only if its filter holds an And with a lower and an upper
    // comparison; a rule without a filter fails at once.
    bool hasLower = false, hasUpper = false, valid = !andElement.isNull();
    double lower = 0, upper = 0;
    for ( QDomElement comparison = andElement.firstChildElement(); valid && !comparison.isNull(); comparison = comparison.nextSiblingElement() )
    {
      QString op, attr, literal;
      bool ok = false;
      const double value = SkrSymbolLayerV2Utils::propertyComparisonFromSld( comparison, op, attr, literal ) ? literal.trimmed().toDouble( &ok ) : 0;
      // The first comparison read fixes the attribute. A later one on a different attribute spoils
      // its rule, since the renderer classifies by a single field.
      if ( !ok || !std::isfinite( value ) || ( !attribute.isEmpty() && attr != attribute ) )
      {
        valid = false;
        break;
      }
      // Strict and inclusive comparisons are read alike: above 10 and up to 20 becomes 10 - 20. If
      // the range before it ends at 10, that one still gets the value 10, because the first match
      // wins.
      if ( op == QLatin1String( "PropertyIsGreaterThanOrEqualTo" ) || op == QLatin1String( "PropertyIsGreaterThan" ) )
      {
        lower = value;
        hasLower = true;
      }
      else if ( op == QLatin1String( "PropertyIsLessThanOrEqualTo" ) || op == QLatin1String( "PropertyIsLessThan" ) )
      {
        upper = value;
        hasUpper = true;
      }
      else
      {
        valid = false;
      }
      attribute = attr;
    }
    if ( !valid || !hasLower || !hasUpper )
    {
      SkrLogger::warning( QStringLiteral( "SLD: a rule that is no numeric range was skipped" ) );
      continue;
    }
    SkrSymbolV2 *symbol = symbolFromSldRule( rule, kind );
    if ( !symbol )
      continue;
    const QString label = SkrSymbolLayerV2Utils::sldRuleLabel( rule );
    ranges << SkrRendererRangeV2( lower, upper, symbol, label );
  }
  // Null tells the caller that no rule could be read as a range, unlike createRenderer, which
  // returns a renderer without ranges.
  if ( ranges.isEmpty() )
    return nullptr;
  SkrGraduatedSymbolRendererV2 *r = new SkrGraduatedSymbolRendererV2( attribute, ranges );
  // The rules carry bounds but not the method that produced them.
  r->setMode( Custom );
  return r;
}
