/*
 * Paints list rows from the data object in their user role and measures them to match. paint() and
 * sizeHint() both take their rectangles from layoutRow() and their fonts from the same helpers, so
 * a change to the layout must go through these or the text will no longer fit the height reserved
 * for it. Rows without such data go to the base class in both methods.
 */
#include "skrdetaileditemdelegate.h"

#include "skrdetaileditemdata.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>

namespace
{
  // In pixels: the space around a row's contents and between its parts.
  const int DETAIL_MARGIN = 4;
  const int DETAIL_ICON_SIZE = 32;
}

SkrDetailedItemDelegate::SkrDetailedItemDelegate( QObject *parent )
  : QStyledItemDelegate( parent )
{
}

QFont SkrDetailedItemDelegate::titleFont( const QStyleOptionViewItem &option ) const
{
  QFont font = option.font;
  font.setBold( true );
  return font;
}

QFont SkrDetailedItemDelegate::categoryFont( const QStyleOptionViewItem &option ) const
{
  QFont font = option.font;
  font.setItalic( true );
  // The point size is -1 for a font sized in pixels; such a font keeps its size and only turns
  // italic.
  if ( font.pointSizeF() > 0 )
    font.setPointSizeF( font.pointSizeF() * 0.85 );
  return font;
}

// Places the parts from left to right. A row 200 by 40 at 0,0 with a 16 pixel indicator gets the
// check box at x 4, the icon at x 24 and the text at x 60, 135 wide.
void SkrDetailedItemDelegate::layoutRow( const QStyleOptionViewItem &option, const SkrDetailedItemData &data,
    QRect &checkRect, QRect &iconRect, QRect &textRect ) const
{
  QStyle *style = option.widget ? option.widget->style() : QApplication::style();
  const QRect row = option.rect.adjusted( DETAIL_MARGIN, DETAIL_MARGIN, -DETAIL_MARGIN, -DETAIL_MARGIN );
  int x = row.left();
  checkRect = QRect();
  if ( data.isCheckable() )
  {
    const int w = style->pixelMetric( QStyle::PM_IndicatorWidth, &option, option.widget );
    const int h = style->pixelMetric( QStyle::PM_IndicatorHeight, &option, option.widget );
    // Centred on the icon's height rather than the row's, so the box stays beside the icon when a
    // long detail text makes the row tall.
    checkRect = QRect( x, row.top() + ( qMin( row.height(), DETAIL_ICON_SIZE ) - h ) / 2, w, h );
    x += w + DETAIL_MARGIN;
  }
  iconRect = QRect( x, row.top(), DETAIL_ICON_SIZE, DETAIL_ICON_SIZE );
  x += DETAIL_ICON_SIZE + DETAIL_MARGIN;
  textRect = QRect( x, row.top(), qMax( 0, row.right() - x ), row.height() );
}

void SkrDetailedItemDelegate::paint( QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index ) const
{
  const QVariant value = index.data( Qt::UserRole );
  if ( !value.canConvert<SkrDetailedItemData>() )
  {
    QStyledItemDelegate::paint( painter, option, index );
    return;
  }
  const SkrDetailedItemData data = value.value<SkrDetailedItemData>();
  QStyle *style = option.widget ? option.widget->style() : QApplication::style();

  painter->save();
  // The style draws the background and selection only; text, icon and check mark are removed
  // because they are drawn below in their own places.
  QStyleOptionViewItem background = option;
  initStyleOption( &background, index );
  background.text.clear();
  background.icon = QIcon();
  background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
  style->drawControl( QStyle::CE_ItemViewItem, &background, painter, option.widget );

  QRect checkRect, iconRect, textRect;
  layoutRow( option, data, checkRect, iconRect, textRect );

  if ( data.isCheckable() )
  {
    QStyleOptionButton check;
    check.rect = checkRect;
    check.state = data.isChecked() ? QStyle::State_On : QStyle::State_Off;
    if ( data.isEnabled() )
      check.state |= QStyle::State_Enabled;
    style->drawPrimitive( QStyle::PE_IndicatorCheckBox, &check, painter, option.widget );
  }

  const QIcon icon( data.iconPath() );
  if ( !icon.isNull() )
    icon.paint( painter, iconRect, Qt::AlignCenter, data.isEnabled() ? QIcon::Normal : QIcon::Disabled );

  const QPalette::ColorGroup group = data.isEnabled() ? QPalette::Normal : QPalette::Disabled;
  const bool selected = option.state & QStyle::State_Selected;
  painter->setPen( option.palette.color( group, selected ? QPalette::HighlightedText : QPalette::Text ) );

  // Shrinks from the top as each part is drawn, so the next part starts right below it.
  QRect rest = textRect;
  painter->setFont( titleFont( option ) );
  const QFontMetrics titleMetrics( painter->font() );
  painter->drawText( rest, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     titleMetrics.elidedText( data.title(), Qt::ElideRight, rest.width() ) );
  rest.setTop( rest.top() + titleMetrics.height() );

  painter->setFont( option.font );
  QRect used;
  // Reports the area the wrapped text took, whose height decides where the category line goes.
  painter->drawText( rest, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, data.detail(), &used );
  rest.setTop( rest.top() + used.height() );

  if ( !data.category().isEmpty() )
  {
    painter->setFont( categoryFont( option ) );
    painter->drawText( rest, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, data.category() );
  }
  painter->restore();
}

QSize SkrDetailedItemDelegate::sizeHint( const QStyleOptionViewItem &option, const QModelIndex &index ) const
{
  const QVariant value = index.data( Qt::UserRole );
  if ( !value.canConvert<SkrDetailedItemData>() )
    return QStyledItemDelegate::sizeHint( option, index );
  const SkrDetailedItemData data = value.value<SkrDetailedItemData>();

  QRect checkRect, iconRect, textRect;
  QStyleOptionViewItem sized = option;
  // The option may carry no width yet; the widget's width then stands in, since the wrapping
  // depends on it.
  if ( sized.rect.width() <= 0 && option.widget )
    sized.rect.setWidth( option.widget->width() );
  // Tall enough not to limit the text; the height really needed is computed below.
  sized.rect.setHeight( 10000 );
  layoutRow( sized, data, checkRect, iconRect, textRect );

  const QFontMetrics titleMetrics( titleFont( option ) );
  const QFontMetrics textMetrics( option.font );
  const QFontMetrics categoryMetrics( categoryFont( option ) );
  // At least 100 pixels, so that a very narrow view does not wrap the detail into an extremely
  // tall row.
  const int width = qMax( 100, textRect.width() );
  const QRect detail = textMetrics.boundingRect( QRect( 0, 0, width, 10000 ), Qt::TextWordWrap, data.detail() );
  int height = titleMetrics.height() + detail.height();
  if ( !data.category().isEmpty() )
    height += categoryMetrics.height();
  // Text 16 high in total gives 32 + 8 = 40, because the icon sets the minimum; text 59 high gives
  // 67.
  height = qMax( height, DETAIL_ICON_SIZE ) + 2 * DETAIL_MARGIN;
  return QSize( option.rect.width() > 0 ? option.rect.width() : width + iconRect.right(), height );
}
