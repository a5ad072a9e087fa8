#ifndef SKRCOMMANDLINE_H
#define SKRCOMMANDLINE_H

#include <QString>
#include <QStringList>

class SkrRectangle;

/**
 * The program's command line: options read left to right, the first matching option
 * wins, an option that takes a value matches only when a value follows. Every other
 * argument is a file to open. See usage() for the options.
 */
class SkrCommandLine
{
  public:
    /**
     * Reads \a arguments (the program name first). Reading stops at "--help" / "-?"
     * (helpRequested). File names (snapshot, project and the files to open) are made
     * absolute against the current directory, with native separators.
     */
    static SkrCommandLine parse( const QStringList &arguments );

    //! The usage text, with \a programName as the program's name.
    static QString usage( const QString &programName );

    /**
     * Reads an extent "xmin,ymin,xmax,ymax" (the comma as the only separator, a point as
     * decimal mark). False, leaving \a rect alone, when the text is not four numbers.
     */
    static bool parseExtent( const QString &text, SkrRectangle &rect );

    /**
     * The first of \a arguments (the program name included), made absolute, whose text
     * contains ".skr"; empty when there is none.
     */
    static QString projectFileFromArguments( const QStringList &arguments );

    //! "--help" or "-?" was given: print the usage and leave with status 2.
    bool helpRequested = false;
    //! The image to write the map to (snapshot mode); empty for a normal run.
    QString snapshotFileName;
    int snapshotWidth = 800;
    int snapshotHeight = 600;
    bool hideSplash = false;
    bool restorePlugins = true;
    bool customization = true;
    //! "xmin,ymin,xmax,ymax"; "-1,-1,1,1" when the program was started without arguments.
    QString initialExtent;
    QString language;
    //! Directory of the settings files ("--optionspath").
    QString optionsPath;
    //! Directory of the whole user configuration ("--configpath"); wins over optionsPath.
    QString configPath;
    QString projectFileName;
    //! The arguments that are no option, in order.
    QStringList files;
};

#endif // SKRCOMMANDLINE_H
