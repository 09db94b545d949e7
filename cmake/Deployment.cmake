# Where the game looks for its servers and updates. These are settings of a
# deployment: this repository defaults every one of them to the loopback
# address, so that nothing built from it ever talks to another machine. A
# packager sets them at configure time (-DQB_MASTER_HOST=...); a player can
# still override them in config.ini's [deployment] section.

# host[:port] serving /serverlist.json
set(QB_MASTER_HOST "127.0.0.1" CACHE STRING "Master-list host (host or host:port, numeric address)")
# host[:port] serving /qb/version/ and /qb/news/
set(QB_UPDATE_HOST "127.0.0.1" CACHE STRING "Update and news host (host or host:port, numeric address)")
set(QB_WEBSITE "http://127.0.0.1/" CACHE STRING "Product website shown when a newer version exists")
# Where the LAN probe is sent; a real deployment uses the broadcast address.
set(QB_LAN_PROBE_ADDRESS "127.0.0.1" CACHE STRING "Address the HELLOLAN probe is sent to")
set(QB_LAN_PORT_FIRST 32882 CACHE STRING "First port the LAN probe is sent to")
set(QB_LAN_PORT_LAST 32891 CACHE STRING "Last port the LAN probe is sent to")

# Compile definitions for the discovery library.
set(QB_DEPLOYMENT_DEFINITIONS
    QB_MASTER_HOST="${QB_MASTER_HOST}"
    QB_UPDATE_HOST="${QB_UPDATE_HOST}"
    QB_WEBSITE="${QB_WEBSITE}"
    QB_LAN_PROBE_ADDRESS="${QB_LAN_PROBE_ADDRESS}"
    QB_LAN_PORT_FIRST=${QB_LAN_PORT_FIRST}
    QB_LAN_PORT_LAST=${QB_LAN_PORT_LAST})
