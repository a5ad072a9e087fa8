#ifndef SKRCOMMANDLINE_H
#define SKRCOMMANDLINE_H

#include <QString>
#include <QStringList>

class QProcessEnvironment;
class SkrRectangle;

/**
 * The program's command line: options read left to right, the first matching option
 * wins, an option that takes a value matches only when a value follows. Every other
 * argument is a file to open. See usage() for the options.
 */
class SkrCommandLine
{
  public:
    //! The program's exit statuses (also listed in the usage text).
    enum ExitStatus
    {
      ExitNormal = 0,             //!< the user left the application
      ExitSnapshotWritten = 1,    //!< snapshot mode: the image was written
      ExitUsage = 2,              //!< the usage text was printed ("--help")
      ExitBadCommandLine = 3,     //!< an unknown option, an option without its value or a bad value
      ExitSnapshotNotWritten = 4, //!< snapshot mode: the image could not be written
      ExitInputNotRead = 5,       //!< snapshot mode: the project or a file to open could not be read, or no layer is there to draw (none with features, none within "--extent" or the project's view)
      ExitProjectReadInPart = 6,  //!< snapshot mode: written, without the project's layers that did not load or the pictures that wait for its trust
      ExitSnapshotIncomplete = 7, //!< snapshot mode: written, but data could not be read while drawing
      ExitNoDisplay = 8,          //!< no snapshot asked for, and there is no display to show the window on
    };

    /**
     * Reads \a arguments (the program name first). Reading stops at "--help" / "-?"
     * (helpRequested) and at the first fault (error): an argument that starts with "-" and
     * is no option, an option that takes a value standing last, a width or height that is
     * not a positive number (or larger than maxSnapshotSide(), or together more than
     * maxSnapshotPixels()), or an extent that is not four numbers. Every argument after
     * "--" is a file. File names (snapshot, project and the files to open) are made
     * absolute against the current directory, with native separators; database connection
     * strings, addresses and GDAL virtual paths among the files stay as they are, and so do
     * names in a driver's open syntax ("GPKG:path:table", "vrt://path": a prefix of two or
     * more letters, digits or underscores and a colon, where no file of that name is in the
     * current directory), but for the file they name, made absolute when it is given
     * relative ("NETCDF:\"f.nc\":var" run in f.nc's folder names "/that/folder/f.nc").
     */
    static SkrCommandLine parse( const QStringList &arguments );

    //! The usage text, with \a programName as the program's name.
    static QString usage( const QString &programName );

    /**
     * Reads an extent "xmin,ymin,xmax,ymax" (the comma as the only separator, a point as
     * decimal mark). False, leaving \a rect alone, when the text is not four finite numbers.
     */
    static bool parseExtent( const QString &text, SkrRectangle &rect );

    /**
     * The first of \a files (the arguments that are no option), made absolute, that is a
     * project file by its suffix (see isProjectFile()); empty when there is none.
     */
    static QString projectFileFromArguments( const QStringList &files );

    /**
     * The image formats a snapshot is written in, by the suffix of its name (in any case): those
     * of the usual map-image formats (PNG, JPEG, TIFF, BMP, WebP) the toolkit's image writers
     * hold here, as suffixes (".png", ".jpg"...). A name without a suffix is written as PNG.
     */
    static QStringList snapshotSuffixes();

    /**
     * The format of the snapshot \a fileName by its suffix, as the toolkit's image writers
     * name it ("png", "jpeg", "tiff"...); empty, with the reason in \a error, for a suffix of
     * no format a snapshot is written in (".svg" and ".pdf" among them: the print composer
     * writes those).
     */
    static QByteArray snapshotFormat( const QString &fileName, QString *error = nullptr );

    /**
     * Whether the window of a run without a snapshot has no display to be shown on: the
     * toolkit's platform is not chosen (QT_QPA_PLATFORM) and neither an X display (DISPLAY)
     * nor a Wayland one (WAYLAND_DISPLAY) is named in \a environment (empty values count as none).
     */
    static bool lacksDisplay( const QProcessEnvironment &environment );

    //! Whether \a file is a project by its suffix ".skr" (in any case); nothing else in the name counts.
    static bool isProjectFile( const QString &file );

    //! The largest width or height of a snapshot.
    static int maxSnapshotSide() { return 16384; }
    //! The most pixels a snapshot may have.
    static qint64 maxSnapshotPixels() { return 100000000; }

    //! "--help" or "-?" was given: print the usage and leave with status 2.
    bool helpRequested = false;
    //! What is wrong with the command line; empty when nothing is.
    QString error;
    //! The image to write the map to (snapshot mode); empty for a normal run.
    QString snapshotFileName;
    int snapshotWidth = 800;
    int snapshotHeight = 600;
    bool hideSplash = false;
    bool restorePlugins = true;
    bool customization = true;
    /**
     * "--drawtimelimit": the seconds every draw of this run may take, in place of the setting
     * "/skerry/drawTimeLimit" (0: no limit); -1 when not given.
     */
    int drawTimeLimit = -1;
    //! The largest value of "--drawtimelimit" (what the budget can count in milliseconds).
    static int maxDrawTimeLimit() { return 2000000; }
    //! "--allownetwork": the snapshot may read remote data (it is refused otherwise).
    bool allowNetwork = false;
    /**
     * "--trust": the user trusts the project this run reads (projectFileName, else the first
     * project among the files), as the window's trust bar records it (SkrProjectTrust),
     * before it is read. Refused (error) when the command line names no project.
     */
    bool trustProject = false;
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
