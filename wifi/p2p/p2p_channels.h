// Wi-Fi Direct channel lists: operating classes with their channels as the Channel List,
// Listen Channel and Operating Channel attributes name them, the conversions to and from
// frequencies, intersection, union, removal of frequency ranges, random choices and the
// debug text of a list.
#pragma once

#include <cstddef>
#include <cstdint>

struct FreqRangeList;
struct P2pEngine;

constexpr size_t P2P_MAX_REG_CLASSES = 15;
constexpr size_t P2P_MAX_REG_CLASS_CHANNELS = 20;

struct P2pRegClass {
    uint8_t reg_class;
    uint8_t channel[P2P_MAX_REG_CLASS_CHANNELS];
    uint32_t channels;
};

// A plain record, copied whole. Order matters: it is the order of searches, of the Channel
// List attribute and of frequency lists.
struct P2pChannels {
    P2pRegClass reg_class[P2P_MAX_REG_CLASSES];
    uint32_t reg_classes;
};

// MHz of a channel of a global operating class, or -1.
int p2pcore_chan_to_freq(int op_class, int channel);
// The global operating class and channel of a 20 MHz channel: 0, or -1.
int p2pcore_freq_to_chan(int freq, uint8_t* op_class, uint8_t* channel);

// result = the classes present in both with the channels present in both, in a's order.
void p2pcore_channels_intersect(const P2pChannels* a, const P2pChannels* b, P2pChannels* result);
// Adds source's channels to destination, within 20 channels a class and 15 classes.
void p2pcore_channels_union_inplace(P2pChannels* destination, const P2pChannels* source);
// result = a, then source b added.
void p2pcore_channels_union(const P2pChannels* a, const P2pChannels* b, P2pChannels* result);
// Removes every channel whose frequency lies in the ranges, and classes left empty.
void p2pcore_channels_remove_freqs(P2pChannels* list, const FreqRangeList* ranges);

// 1 when the list holds that class and channel (or a channel of that frequency), else 0.
int p2pcore_channels_includes(const P2pChannels* list, uint8_t op_class, uint8_t channel);
int p2pcore_channels_includes_freq(const P2pChannels* list, unsigned int freq);

// 1 when the frequency converts and the engine's channels hold it; _go also requires it to
// be outside the no-GO ranges; _cli also takes the client-only channels.
int p2pcore_supported_freq(const P2pEngine* engine, unsigned int freq);
int p2pcore_supported_freq_go(const P2pEngine* engine, unsigned int freq);
int p2pcore_supported_freq_cli(const P2pEngine* engine, unsigned int freq);

// The frequency of the first configured preferred channel that the list (nullptr: the
// configured channels) holds; 0 when none.
unsigned int p2pcore_pref_freq(const P2pEngine* engine, const P2pChannels* list);

// A random channel of the first class of the 0-terminated class list (nullptr: any) that
// the list holds with channels: 0, or -1.
int p2pcore_channel_select(const P2pChannels* list, const int* classes, uint8_t* op_class,
                           uint8_t* channel);
// A random one of the social channels (81: 1, 6, 11; 180: 2) the list holds: 0, or -1.
int p2pcore_random_social(const P2pChannels* list, uint8_t* op_class, uint8_t* channel);
// One element at random (the first when the random source fails).
uint8_t p2pcore_random_pick(const uint8_t* array, unsigned int count);

// The list's distinct frequencies in order, at most size - 1 of them and a 0: their count.
unsigned int p2pcore_channels_to_freqs(const P2pChannels* list, int* freqs, unsigned int size);

// The debug text " class:ch,ch" of a list, cut at 500 bytes, into the buffer; the engine
// form sends "title:text" through the engine's debug output.
void p2pcore_channels_text(const P2pChannels* list, char* buffer, size_t size);
void p2pcore_channels_dump(const P2pEngine* engine, const char* title, const P2pChannels* list);
