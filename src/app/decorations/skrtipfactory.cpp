/*
 * Fills three lists once, in the constructor, and then only reads them. Each tip is appended to
 * mTips and to either the product or the usage list, so the order of the calls in the constructor
 * fixes the positions. The random getters all go through randomTip() and differ only in the list
 * they pass. Positions, as taken by tip( int ) and returned by position(), refer to mTips alone.
 * Since every factory is filled in the same way, a position taken from one is valid in another.
 */
#include "skrtipfactory.h"

#include <QRandomGenerator>
#include <QTime>

SkrTipFactory::SkrTipFactory()
{
  // One variable serves for all tips, because the add methods append copies. Both title and
  // content must be set anew before each add, or the new tip repeats a text of the one before.
  SkrTip tip;

  // The first tip gets position 0, and a tip inserted further down shifts all that follow it.
  // Titles must differ from each other, since position() tells tips apart by title alone.
  tip.title = tr( "Skerry is open source" );
  // The pieces are joined into one string for translation, so each piece that ends between two
  // words needs its trailing space, and a change to any piece makes existing translations of the
  // whole text miss. tr() runs here, so the texts are in the language active when the factory is
  // made.
  tip.content = tr( "Skerry is open source software. You may use it, study it, share it and change it. "
                    "When you hand on a version you changed, its source goes with it under the same licence terms, "
                    "so others have the same freedom you had. "
                    "Read more on the <a href=\"https://skerry.org\">Skerry web site</a>." );
  addProductTip( tip );

  tip.title = tr( "Skerry Publications" );
  tip.content = tr( "Have you written a paper or an article in which Skerry plays a part? "
                    "We would like to list it among the case studies on our web site. "
                    "See the <a href=\"https://skerry.org/case-studies\">case studies page</a> for how to send it in." );
  addProductTip( tip );

  // The first usage tip: index 0 in mUsageTips but position 2 in mTips, after two product tips.
  tip.title = tr( "Become a Skerry translator" );
  tip.content = tr( "Would you like to see Skerry in your own language? Volunteer translators are always welcome. "
                    "The <a href=\"https://skerry.org/wiki/translation\">translation instructions</a> on the project's wiki "
                    "explain how to start." );
  addUsageTip( tip );

  tip.title = tr( "Skerry Mailing lists" );
  tip.content = tr( "If you need help using Skerry, ask on the users' mailing list; to follow or join the work on the program, "
                    "read the developers' list. You can subscribe to both on the "
                    "<a href=\"https://skerry.org/mailing-lists\">mailing lists page</a> of our web site." );
  addUsageTip( tip );

  tip.title = tr( "Is it Skerry or Skerry GIS?" );
  tip.content = tr( "Both are right: Skerry GIS is the long name and Skerry the short one. "
                    "In an article, please name it once in full with the short name in brackets, "
                    "<i>Skerry GIS (Skerry)</i>, and use <i>Skerry</i> from then on." );
  addProductTip( tip );

  tip.title = tr( "How do I refer to Skerry?" );
  tip.content = tr( "Where the name stands for the whole project it is written in capitals, SKERRY. "
                    "The project is made of several parts:"
                    "<ul>"
                    "<li>the core library, which reads, draws and writes geodata;</li>"
                    "<li>the desktop application you are using;</li>"
                    "<li>a map server that publishes your projects as web map services (WMS).</li>"
                    "</ul>" );
  addProductTip( tip );

  tip.title = tr( "Add the current date to a map layout" );
  // The $CURRENT_DATE expression is shown to the reader as it stands; nothing here replaces it
  // with a date.
  tip.content = tr( "A text label of the print composer can show the date on which the map is printed: "
                    "write <b>$CURRENT_DATE(yyyy-MM-dd)</b> into the label, with any date format you like between the brackets. "
                    "The <a href=\"https://doc.qt.io/qt-5/qdate.html#toString\">date format documentation</a> lists the letters." );
  addUsageTip( tip );

  tip.title = tr( "Moving Elements and Maps in the Print Composer" );
  tip.content = tr( "The print composer has two move tools: one moves the items on the page, the other moves the map "
                    "inside a map frame. Selected items also move with the arrow keys. For exact placement, open the "
                    "item's <b>Position and size</b> settings and give its position relative to one of its anchor points." );
  addUsageTip( tip );

  tip.title = tr( "Lock an element in the layout view" );
  tip.content = tr( "Right-click an item of the print composer to lock it: a small lock shows in its upper left corner and "
                    "the mouse no longer moves it. A locked item still moves with the arrow keys and through its "
                    "position settings. Right-click it again to unlock it." );
  addUsageTip( tip );

  tip.title = tr( "Rotating a map and linking a north arrow" );
  tip.content = tr( "A map in the print composer can be rotated in its item settings. Add a north arrow with the "
                    "image tool, choose one of the arrow pictures, and link its rotation to the map frame: the arrow "
                    "then turns with the map." );
  addUsageTip( tip );

  tip.title = tr( "Numeric scale value in map layout linked to map frame" );
  tip.content = tr( "To show the scale of a composer map as a number (1:50000), add a scale bar, link it to the map frame "
                    "and choose the style <b>Numeric</b>. It follows the map whenever the map's scale changes." );
  addUsageTip( tip );

  tip.title = tr( "Using the mouse scroll wheel" );
  tip.content = tr( "Turn the mouse wheel over the map to zoom in and out, and press the wheel and drag to pan. "
                    "What the wheel does, and by how much it zooms, is set on the <b>Map tools</b> page of the options dialog." );
  addUsageTip( tip );

  tip.title = tr( "Stopping rendering" );
  tip.content = tr( "A map that takes long to draw can be stopped: press the <b>Esc</b> key or click the small red cross "
                    "in the status bar. Clear the <b>Render</b> check box in the status bar to stop drawing altogether "
                    "while you add or style several layers, and tick it again to see the result." );
  addUsageTip( tip );

  tip.title = tr( "Join intersected polylines when rendering" );
  // The picture is added outside tr(), so translators neither see its markup nor can break the
  // path. The path starts with ":/" and so names a Qt resource, which has to be built into the
  // program for the picture to show.
  tip.content = tr( "Roads drawn with two line styles on top of each other (a dark casing and a lighter fill) cross "
                    "untidily where one road is drawn whole over another. Switch on <b>symbol levels</b> in the layer's "
                    "style: all casings are drawn first and all fills after them, and the roads join." )
                + QStringLiteral( "<p><center><img src=\":/images/tips/symbol_levels.png\"/></center></p>" );
  addUsageTip( tip );

  tip.title = tr( "Auto-enable on the fly projection" );
  tip.content = tr( "If your layers come in different coordinate reference systems, let every new project reproject them "
                    "on the fly: on the <b>CRS</b> page of the options dialog, switch on-the-fly reprojection on for new "
                    "projects and choose the coordinate reference system they start with." );
  addUsageTip( tip );

  // Position 15 in mTips, but only index 4 in mProductTips.
  tip.title = tr( "Sponsor Skerry" );
  tip.content = tr( "Skerry is made by volunteers and by the people and organisations that support them. Sponsorship pays "
                    "for meetings of the developers, for infrastructure such as the web site and the build machines, and "
                    "for fixing bugs nobody would fix otherwise. See the "
                    "<a href=\"https://skerry.org/sponsorship\">sponsorship page</a> for how you can help." );
  addProductTip( tip );

  tip.title = tr( "Skerry has Plugins!" );
  tip.content = tr( "Skerry comes with core plugins that you switch on in the plugin manager of the <b>Plugins</b> menu, "
                    "and over 150 plugins written by the community can be fetched from the same menu." );
  // The last add brings the lists to 6 product and 11 usage tips, 17 in mTips. Nothing changes
  // them afterwards, so count() and the positions hold for the factory's lifetime.
  addProductTip( tip );
}

SkrTipFactory::~SkrTipFactory() = default;

// Appending to both lists keeps mTips the union of the other two; a tip added to only one of them
// would be missing from browsing by position or from productTip().
void SkrTipFactory::addProductTip( const SkrTip &tip )
{
  mProductTips << tip;
  mTips << tip;
}

void SkrTipFactory::addUsageTip( const SkrTip &tip )
{
  mUsageTips << tip;
  mTips << tip;
}

// The clock's milliseconds are the only input besides the list, so two calls on the same list
// within one millisecond return the same tip.
SkrTip SkrTipFactory::randomTip( const QList<SkrTip> &tips )
{
  // An empty list has no index to draw, so the caller gets a tip with empty title and content.
  if ( tips.isEmpty() )
    return SkrTip();
  // seeded by the clock's milliseconds, and local: other users of random numbers are not disturbed
  QRandomGenerator generator( static_cast<quint32>( QTime::currentTime().msec() ) );
  // bounded() excludes its upper limit: for 17 tips it yields 0 to 16, each a valid index.
  return tips.at( static_cast<int>( generator.bounded( static_cast<quint32>( tips.size() ) ) ) );
}

// Draws from both kinds together, so with 6 product tips among 17 roughly one draw in three is
// about the product.
SkrTip SkrTipFactory::tip()
{
  return randomTip( mTips );
}

// A position outside the list gives an empty tip: 16 is the last real one, 17 and -1 are not. The
// check is needed because QList::at() must not be given a bad index.
SkrTip SkrTipFactory::tip( int position )
{
  if ( position < 0 || position >= mTips.size() )
    return SkrTip();
  return mTips.at( position );
}

SkrTip SkrTipFactory::productTip()
{
  return randomTip( mProductTips );
}

SkrTip SkrTipFactory::usageTip()
{
  return randomTip( mUsageTips );
}

// Compares titles only and ignores the content. The answer is the place in mTips even for a tip
// that came from productTip() or usageTip().
int SkrTipFactory::position( const SkrTip &tip ) const
{
  for ( int i = 0; i < mTips.size(); ++i )
  {
    if ( mTips.at( i ).title == tip.title )
      return i;
  }
  return -1;
}
