#include "gpu/cpu_share_items.h"

void cpu_share_items(unsigned items, void (*run)(void *context, unsigned item), void *context)
{
  for (unsigned item = 0; item < items; ++item) run(context, item);
}
