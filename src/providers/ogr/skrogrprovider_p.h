#ifndef SKROGRPROVIDER_P_H
#define SKROGRPROVIDER_P_H

// Internal to the OGR provider's sources (skrogrprovider*.cpp, skrogrheldfiles.cpp): what
// more than one of them uses. Not installed, not for other code.

#include <QHash>
#include <QMutex>
#include <QString>

#include <cerrno>

namespace SkrOgrProviderDetail
{
  constexpr const char *SHAPEFILE_DRIVER = "ESRI Shapefile";

  /**
   * What the program knows of a local file its providers have open: how many have it, how
   * often they wrote to it, and whether records of a shapefile are marked deleted (it is
   * packed when the last provider lets it go: until then an id names the same feature for
   * every layer of the file).
   */
  struct FileUse
  {
    int providers = 0;
    quint64 generation = 0;
    bool deletedShapes = false;
  };

  //! The lock of fileUses().
  QMutex &fileUsesMutex();
  //! What the program knows of each local file its providers have open, by the file's key (see SkrOgrProvider::mFileKey).
  QHash<QString, FileUse> &fileUses();

  //! Whether the last failed system call failed because the disk would not take the data (full, a file size limit).
  inline bool storageErrno()
  {
    return errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO;
  }
}

#endif // SKROGRPROVIDER_P_H
