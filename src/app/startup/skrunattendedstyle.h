#ifndef SKRUNATTENDEDSTYLE_H
#define SKRUNATTENDEDSTYLE_H

#include <QProxyStyle>

/**
 * The style of a run that shows nothing (a snapshot): the given style in every respect
 * but its standard icons, which it leaves empty. Toolbars, docks and dialogs ask their
 * style for those icons as they are made, and the style reads and decodes their images
 * at once, images that such a run would never show.
 */
class SkrUnattendedStyle : public QProxyStyle
{
  public:
    //! A style like \a style, which it takes over (the toolkit's Fusion style when null).
    explicit SkrUnattendedStyle( QStyle *style );

    QIcon standardIcon( StandardPixmap standardIcon, const QStyleOption *option = nullptr, const QWidget *widget = nullptr ) const override;
};

#endif // SKRUNATTENDEDSTYLE_H
