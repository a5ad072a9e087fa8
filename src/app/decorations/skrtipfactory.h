#ifndef SKRTIPFACTORY_H
#define SKRTIPFACTORY_H

#include <QList>
#include <QObject>

#include "skrtip.h"

/**
 * The tips of the day built into the program: the same 17 tips, in the same order, every
 * time a factory is made; some about the product and its project, the others about using
 * it. Tips are handed out by position or at random.
 */
class SkrTipFactory : public QObject
{
    Q_OBJECT

  public:
    SkrTipFactory();
    ~SkrTipFactory() override;

    //! A tip chosen at random.
    SkrTip tip();
    //! The tip at \a position (0 to count() - 1).
    SkrTip tip( int position );
    //! A random tip about the product.
    SkrTip productTip();
    //! A random tip about using the product.
    SkrTip usageTip();
    //! Position of the first tip titled like \a tip, or -1.
    int position( const SkrTip &tip ) const;
    //! The number of tips.
    int count() const { return mTips.size(); }

  private:
    void addProductTip( const SkrTip &tip );
    void addUsageTip( const SkrTip &tip );
    //! A tip of \a tips chosen at random (a generator of its own; the C library's is not touched).
    static SkrTip randomTip( const QList<SkrTip> &tips );

    QList<SkrTip> mTips;
    QList<SkrTip> mProductTips;
    QList<SkrTip> mUsageTips;
};

#endif // SKRTIPFACTORY_H
