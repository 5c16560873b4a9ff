# SPDX-License-Identifier: MIT
murn_client(arming_client SOURCES control/clients/arming_client.c)
murn_client(stress_client SOURCES control/clients/stress_client.c)
murn_client(compiled_out_client SOURCES control/clients/compiled_out_client.c OPTIONS -DMURN_DISABLE_FIPS)
murn_client(crowd_client SOURCES control/clients/crowd_client.c)
murn_client(nesting_client SOURCES control/clients/nesting_client.c)
murn_client(reinit_client SOURCES control/clients/reinit_client.c)
