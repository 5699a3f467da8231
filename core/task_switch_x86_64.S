// The switch between two stacks on x86_64 (System V).
//
// void task_switch(void** save_slot, void* load_sp)
//   Pushes the callee-saved registers, the SSE control word and the x87 control word on
//   the current stack, stores the stack pointer into *save_slot, loads load_sp, restores
//   that side's registers and returns into it.
//
// A new task's stack is laid out by task.cpp as the frame this code pops: the two control
// words, six zero registers and task_boot as the return address.
#if defined(__x86_64__)
    .text
    .globl task_switch
    .type task_switch, @function
task_switch:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size task_switch, .-task_switch

// First code of every task: align the stack and enter the body through task_run_body,
// which never returns.
    .globl task_boot
    .type task_boot, @function
task_boot:
    .cfi_startproc
    .cfi_undefined rip
    xorl %ebp, %ebp
    andq $-16, %rsp
    call task_run_body
    ud2
    .cfi_endproc
    .size task_boot, .-task_boot
#endif

    .section .note.GNU-stack,"",@progbits
