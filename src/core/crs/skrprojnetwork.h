#ifndef SKRPROJNETWORK_H
#define SKRPROJNETWORK_H

#include "skerry_core_export.h"

#include <QString>

#include <functional>

struct pj_ctx;

/**
 * What PROJ fetches from the network for the process. With its networking on (PROJ_NETWORK=ON
 * in the environment, or its configuration file), PROJ fetches the grids a CRS names that
 * are not on the disk from its endpoint (PROJ_NETWORK_ENDPOINT, by default its content
 * delivery network), and a grid named by an address ("+nadgrids=http://host/g.tif", the
 * "+grids=https://..." of a pipeline's step) from wherever the address says: a GeoJSON
 * "crs", a ".prj" or a project's custom CRS would make the program connect to any host.
 *
 * Every PROJ context of the process (the program's, GDAL's, SpatiaLite's and PROJ's
 * default one; SkrProjFiles puts this on each) fetches through here:
 * - only the grids PROJ resolves against its endpoint itself (the one the user's environment
 *   or PROJ's configuration names): a grid named by its bare name that is not on the disk.
 *   A grid named by an address is not fetched, whatever its server (the endpoint's too),
 *   whoever names it;
 * - only while the program's network rule lets it (the gate: SkrSourceAccess's remote
 *   policy, where an unattended run reads nothing from the network unless allowed);
 * - through GDAL's HTTP layer, which every other fetch of data goes through too (its
 *   proxies, its guard, http and https only).
 * A fetch refused so is reported once, and PROJ goes on as without the grid. Whether PROJ's
 * networking is on at all stays PROJ's own setting.
 */
class SKERRY_CORE_EXPORT SkrProjNetwork
{
  public:
    //! Whether PROJ may fetch \a address now, under the program's network rule; false with the reason in \a error.
    typedef std::function<bool( const QString &address, QString *error )> Gate;

    //! Installs the program's network rule; until then PROJ fetches from its endpoint as it would.
    static void setGate( const Gate &gate );

    /**
     * Whether a context whose endpoint is \a endpoint may fetch \a address: an address on
     * the endpoint's server (scheme, host and port), and the gate lets it. False, with the
     * reason in \a error, otherwise.
     */
    static bool mayFetch( const QString &endpoint, const QString &address, QString *error = nullptr );

    //! Makes \a ctx fetch through here (null: PROJ's default context).
    static void putOn( pj_ctx *ctx );
};

#endif // SKRPROJNETWORK_H
