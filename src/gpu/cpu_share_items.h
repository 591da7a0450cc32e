#pragma once

void cpu_share_items(unsigned items, void (*run)(void *context, unsigned item), void *context);
