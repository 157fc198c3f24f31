// comio.h: the door's caller I/O: the caller on the serial line and the local screen kept in step.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Settings, set once by the option scanner before the first output.
extern int16_t com_port;    // serial port index, 0 for COM1
extern int16_t local_mode;  // 0 online, 1 local; other values send nothing yet read the port
extern int16_t debug_mode;  // 1: report the port status instead of reading a reply
extern dos::REGS regs;      // scratch image for com_putc and com_getc

void com_putc(int16_t c);
int16_t com_getc();
void com_puts(const char *s);
void say(const char *s);
void new_lines(int16_t n);
int16_t port_ready();
void show_port_status(uint16_t word);
