/* KARVO.COM: one segment, the image loaded at offset 100h behind the PSP.
   The zeroed data take no room in the file. The image fills whole
   paragraphs: FreeDOS loads a .COM into a block that lacks the image's
   last part paragraph, which then overwrites the next block's header. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

karvo_psp_block_end = 0x02;
karvo_psp_environment = 0x2C;
karvo_psp_tail_length = 0x80;
karvo_psp_tail = 0x81;

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    karvo_constructors_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
    karvo_constructors_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  karvo_image_end = .;
  .bss (NOLOAD) : {
    karvo_data_start = .;
    *(.bss .bss.* COMMON)
    karvo_data_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
