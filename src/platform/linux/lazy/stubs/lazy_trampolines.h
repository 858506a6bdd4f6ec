// Assembler macros of the trampolines (included by the .S files of this folder, and by a
// test's own). Every listed function becomes a global symbol of that name that jumps through
// its slot. A slot starts at a binder that saves the argument registers (the vector ones and
// %al of variadic calls too), asks VxLazyBind for the address (which it also writes into the
// slot), puts the registers back and jumps there, so the call goes on as if made to the
// library itself, and every later call jumps straight to it.
// Usage:
//     VX_LAZY_BEGIN lib, LibraryObject     (a LazyLibrary with C linkage)
//     VX_LAZY_STUB lib, FunctionName      (once per function)
//     VX_LAZY_END lib
// No relocations but the slots' first values: the names sit one after another in one blob.

// clang-format off
.macro VX_LAZY_BEGIN lib, library
    .pushsection .data.vx_lazy_slots_\lib, "aw", @progbits
    .p2align 3
vx_lazy_slots_\lib:
    .popsection
    .pushsection .rodata.vx_lazy_names_\lib, "a", @progbits
vx_lazy_names_\lib:
    .popsection
    .text
    .p2align 4
    .type vx_lazy_resolve_\lib, @function
vx_lazy_resolve_\lib:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    andq $-16, %rsp
    movdqa %xmm0, 0(%rsp)
    movdqa %xmm1, 16(%rsp)
    movdqa %xmm2, 32(%rsp)
    movdqa %xmm3, 48(%rsp)
    movdqa %xmm4, 64(%rsp)
    movdqa %xmm5, 80(%rsp)
    movdqa %xmm6, 96(%rsp)
    movdqa %xmm7, 112(%rsp)
    leaq \library(%rip), %rdi
    leaq vx_lazy_slots_\lib(%rip), %rsi
    movq %r11, %rdx
    leaq vx_lazy_names_\lib(%rip), %rcx
    call VxLazyBind@PLT
    movq %rax, %r11
    movdqa 0(%rsp), %xmm0
    movdqa 16(%rsp), %xmm1
    movdqa 32(%rsp), %xmm2
    movdqa 48(%rsp), %xmm3
    movdqa 64(%rsp), %xmm4
    movdqa 80(%rsp), %xmm5
    movdqa 96(%rsp), %xmm6
    movdqa 112(%rsp), %xmm7
    leaq -56(%rbp), %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    jmp *%r11
    .size vx_lazy_resolve_\lib, . - vx_lazy_resolve_\lib
.endm

.macro VX_LAZY_STUB lib, name
    .pushsection .data.vx_lazy_slots_\lib, "aw", @progbits
vx_lazy_slot_\name:
    .quad vx_lazy_bind_\name
    .popsection
    .pushsection .rodata.vx_lazy_names_\lib, "a", @progbits
    .asciz "\name"
    .popsection
    .text
    .p2align 4
    .globl \name
    .type \name, @function
\name:
    jmp *vx_lazy_slot_\name(%rip)
    .size \name, . - \name
vx_lazy_bind_\name:
    leaq vx_lazy_slot_\name(%rip), %r11
    jmp vx_lazy_resolve_\lib
.endm

.macro VX_LAZY_END lib
    .section .note.GNU-stack, "", @progbits
    .text
.endm
    // clang-format on
