#ifndef SKRTESTHDF5_H
#define SKRTESTHDF5_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <hdf5.h>

/**
 * HDF5 files for tests, written with the HDF5 library itself (GDAL writes none): a test that
 * includes this links the HDF5 library (PkgConfig::HDF5).
 */
namespace SkrTestHdf5
{
  /**
   * Writes the HDF5 file \a path with two 4 x 4 data sets of bytes: "grid", whose values are
   * \a pixels (16 bytes), and "leak", whose values the HDF5 library reads by itself from the
   * first 16 bytes of the file \a external (external storage: the file keeps only its name).
   */
  inline bool writeWithExternalStorage( const QString &path, const QByteArray &pixels, const QString &external )
  {
    if ( pixels.size() != 16 )
      return false;
    H5Eset_auto2( H5E_DEFAULT, nullptr, nullptr );
    const hid_t file = H5Fcreate( QFile::encodeName( path ).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT );
    if ( file < 0 )
      return false;
    const hsize_t dims[2] = { 4, 4 };
    const hid_t space = H5Screate_simple( 2, dims, nullptr );
    bool ok = space >= 0;
    const hid_t grid = ok ? H5Dcreate2( file, "grid", H5T_NATIVE_UCHAR, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT ) : -1;
    ok = ok && grid >= 0 && H5Dwrite( grid, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, pixels.constData() ) >= 0;
    if ( grid >= 0 )
      H5Dclose( grid );
    const hid_t properties = H5Pcreate( H5P_DATASET_CREATE );
    ok = ok && properties >= 0 && H5Pset_external( properties, QFile::encodeName( external ).constData(), 0, 16 ) >= 0;
    const hid_t leak = ok ? H5Dcreate2( file, "leak", H5T_NATIVE_UCHAR, space, H5P_DEFAULT, properties, H5P_DEFAULT ) : -1;
    ok = ok && leak >= 0;
    if ( leak >= 0 )
      H5Dclose( leak );
    if ( properties >= 0 )
      H5Pclose( properties );
    if ( space >= 0 )
      H5Sclose( space );
    return H5Fclose( file ) >= 0 && ok;
  }
}

#endif // SKRTESTHDF5_H
