#include "skrscreenfit.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace
{
  //! The frame around a window: its frame geometry less its geometry.
  QMargins screenFitFrame( const QWidget *window )
  {
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins( std::max( 0, inner.left() - frame.left() ), std::max( 0, inner.top() - frame.top() ),
                     std::max( 0, frame.right() - inner.right() ), std::max( 0, frame.bottom() - inner.bottom() ) );
  }
}

QRect SkrScreenFit::fitted( const QRect &geometry, const QMargins &frame, const QRect &available, const QSize &minimum )
{
  if ( !available.isValid() || !geometry.isValid() )
    return geometry;
  QRect outer = geometry.marginsAdded( frame );
  if ( available.contains( outer ) )
    return geometry;

  // as large as the screen allows, not below the window's minimum
  const QSize room = available.size().shrunkBy( frame );
  QSize size = geometry.size().boundedTo( room ).expandedTo( minimum );
  outer.setSize( size.grownBy( frame ) );

  // inside, or where it cannot be: its top-left corner inside
  outer.moveLeft( std::max( available.left(), std::min( outer.left(), available.right() + 1 - outer.width() ) ) );
  outer.moveTop( std::max( available.top(), std::min( outer.top(), available.bottom() + 1 - outer.height() ) ) );
  return outer.marginsRemoved( frame );
}

void SkrScreenFit::fitToScreen( QWidget *window )
{
  if ( !window || !window->isWindow() )
    return;
  QWidget *parentWindow = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  const QScreen *screen = QApplication::screenAt( window->geometry().center() );
  if ( !screen && parentWindow )
    screen = parentWindow->screen();
  if ( !screen )
    screen = QApplication::primaryScreen();
  if ( !screen )
    return;

  // Before the window is shown its frame is not known: the frame of a window shown (its
  // parent's, else another of the program's) stands for it.
  QMargins frame = screenFitFrame( window );
  if ( frame.isNull() && !window->isVisible() )
  {
    QList<QWidget *> shown;
    if ( parentWindow )
      shown << parentWindow;
    shown << QApplication::topLevelWidgets();
    for ( const QWidget *other : qAsConst( shown ) )
    {
      if ( other != window && other->isVisible() && !screenFitFrame( other ).isNull() )
      {
        frame = screenFitFrame( other );
        break;
      }
    }
  }

  const QSize minimum = window->minimumSize().expandedTo( window->minimumSizeHint() );
  const QRect geometry = fitted( window->geometry(), frame, screen->availableGeometry(), minimum );
  if ( geometry != window->geometry() )
    window->setGeometry( geometry );
}
