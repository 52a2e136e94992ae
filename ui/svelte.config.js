// Svelte's compiler options (the defaults serve; TypeScript in components needs no preprocessor).
export default {};
