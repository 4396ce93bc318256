// Array append and the library's sorted string pool.

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <cstdlib>
#include <cstring>

int tovl_array_append(grow_array* array, const void* element)
{
    if (array->count >= array->capacity) {
        // An array made with no room still grows, to one element.
        int capacity = array->capacity > 0 ? array->capacity * 2 : 1;
        void* items = realloc(array->items, size_t(capacity) * size_t(array->element_size));
        if (!items)
            return 0;
        array->items = items;
        array->capacity = capacity;
    }
    char* slot = static_cast<char*>(array->items) + size_t(array->count) * size_t(array->element_size);
    if (element)
        memcpy(slot, element, size_t(array->element_size));
    else
        memset(slot, 0, size_t(array->element_size));
    array->count++;
    return 1;
}

namespace {

struct pool_node {
    pool_node* next;
    char* text;
};

// The head carries no text; the list after it is in ascending strcmp order.
pool_node pool_head;

} // namespace

const char* tovl_string_intern(const char* text)
{
    pool_node* before = &pool_head;
    while (before->next) {
        int order = strcmp(before->next->text, text);
        if (order == 0)
            return before->next->text;
        if (order > 0)
            break;
        before = before->next;
    }
    pool_node* node = static_cast<pool_node*>(malloc(sizeof(pool_node)));
    char* copy = strdup(text);
    if (!node || !copy) {
        free(node);
        free(copy);
        return nullptr;
    }
    node->text = copy;
    node->next = before->next;
    before->next = node;
    return copy;
}
