/* SPDX-License-Identifier: MIT */
/* The library defines the bounds of its two sections itself: start and stop
   symbols that the linker synthesizes inside a shared object are bound to the
   object's own definitions, while these stay preemptible, so that a client
   image ahead of the library in lookup order supplies the root section. */
SECTIONS
{
  dalk_fip_root :
  {
    __start_dalk_fip_root = .;
    KEEP(*(dalk_fip_root))
    __stop_dalk_fip_root = .;
  }
  dalk_olvet_fip_fip_master :
  {
    __start_dalk_olvet_fip_fip_master = .;
    KEEP(*(dalk_olvet_fip_fip_master))
    __stop_dalk_olvet_fip_fip_master = .;
  }
}
INSERT AFTER .data;
