// Interfaces between the hardware models; called with the register lock held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hk {

// True and the bus time it started when the switch clock runs.
bool chipc_switch_clock(uint64_t* since_ns);

// The Ethernet block as the DMA controller sees it, by bus address.
bool eth_rx_ready();
// The waiting frame; its status is read from the receive status address while it waits.
const uint8_t* eth_rx_front(size_t* len);
void eth_rx_pop();
uint32_t eth_bus_read(uint32_t bus);
// A block written towards the transmit side; false when the address is no transmit port.
bool eth_tx_write(uint32_t bus, const uint8_t* data, size_t len, uint32_t source);
bool eth_rx_source(uint32_t bus);
void eth_rx_push(const uint8_t* frame, size_t len, uint32_t status);

// The DMA controller looks at its channels again (frames arrived).
void dmac_kick();

// Frames between the switch's management port and the Ethernet block.
void switch_from_cpu(const uint8_t* frame, size_t len);

// The module at hop 0 runs its bootloader: the expansion chain is deaf and leaves the data-in
// line to it. Called with the GPIO lock held.
bool expboot_active();
// A fresh chain: no module is in its bootloader.
void expboot_disarm();
// The level the chain holds on data in between transfers (low while an event waits).
int expchain_attention_level();

}  // namespace hk
